/*
 * Films a camera's feed through a chain of delayed blocks on one serial queue: filmFrame takes a
 * picture, film converts and stores it, tells the listeners and hands it to the outputs, and then
 * the next block is scheduled. Starting, stopping, interrupting and failing each raise
 * generation_, so a block left from an earlier run ends without filming. mutex_ guards the preset,
 * inputs, outputs and latest picture; the converted frames have no lock, since they are touched on
 * the filming queue alone.
 */
#include "platform/camera/CaptureSession.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

std::shared_ptr<CaptureSession> CaptureSession::create() {
    return std::shared_ptr<CaptureSession>(new CaptureSession());
}

CaptureSession::CaptureSession() : filming_(DispatchQueue::serial("CaptureSession")) {}

CaptureSession::~CaptureSession() { generation_.fetch_add(1); }

namespace {

struct PresetSize {
    const char* name;
    double width, height;
};

// A plain array: a filming thread may still read it while the process exits.
constexpr PresetSize kPresetSizes[] = {
    {CaptureSession::PresetHigh, 1280, 720},          {CaptureSession::PresetMedium, 480, 360},
    {CaptureSession::PresetLow, 192, 144},            {CaptureSession::Preset640x480, 640, 480},
    {CaptureSession::PresetiFrame1280x720, 1280, 720}, {CaptureSession::PresetiFrame960x540, 960, 540},
};

}  // namespace

std::optional<Size> CaptureSession::sizeOfPreset(const std::string& preset) {
    for (const auto& entry : kPresetSizes)
        if (preset == entry.name)
            return Size{entry.width, entry.height};
    return std::nullopt;
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset))
        return;
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    std::lock_guard lock(mutex_);
    return input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    // This check comes before the lock because canAddInput takes mutex_ itself, and one thread
    // must not lock a std::mutex twice.
    if (!canAddInput(input))
        return;
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard lock(mutex_);
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) {
    std::lock_guard lock(mutex_);
    if (output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end())
        outputs_.push_back(output);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) {
    std::lock_guard lock(mutex_);
    outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

// The first input in the list is the one filmed; further inputs stay idle until it is removed.
std::shared_ptr<CaptureDevice> CaptureSession::camera() const {
    std::lock_guard lock(mutex_);
    return inputs_.empty() ? nullptr : inputs_.front()->device();
}

void CaptureSession::startRunning() {
    // The exchange lets only the first of several calls through, so a repeated start can't set up
    // a second chain of frames.
    if (running_.exchange(true))
        return;
    interrupted_ = false;
    // From 0, a start makes this 1 and a stop makes it 2: a block still waiting with 1 no longer
    // matches, even if a new start has since made it 3.
    uint64_t generation = generation_.fetch_add(1) + 1;
    NotificationCenter::defaultCenter().post(didStartRunningNotification, {}, this);
    scheduleFrame(generation, Duration::zero());
}

void CaptureSession::stopRunning() {
    if (!running_.exchange(false))
        return;
    generation_.fetch_add(1);
    NotificationCenter::defaultCenter().post(didStopRunningNotification, {}, this);
}

void CaptureSession::interrupt() {
    // running_ is tested first, so interrupting a stopped session leaves interrupted_ alone.
    // running_ stays true through an interruption, which lets endInterruption resume the frames.
    if (!running_.load() || interrupted_.exchange(true))
        return;
    generation_.fetch_add(1);
    NotificationCenter::defaultCenter().post(wasInterruptedNotification, {}, this);
}

void CaptureSession::endInterruption() {
    if (!interrupted_.exchange(false))
        return;
    uint64_t generation = generation_.fetch_add(1) + 1;
    NotificationCenter::defaultCenter().post(interruptionEndedNotification, {}, this);
    if (running_.load())
        scheduleFrame(generation, Duration::zero());
}

// Unlike stopRunning, this posts even when the session is already stopped, and it posts the error
// without a stop notification.
void CaptureSession::failWithError(const Error& error) {
    running_ = false;
    interrupted_ = false;
    generation_.fetch_add(1);
    NotificationCenter::defaultCenter().post(runtimeErrorNotification, {{errorKey, error}}, this);
}

void CaptureSession::scheduleFrame(uint64_t generation, Duration delay) {
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    filming_->after(delay, [weak, generation] {
        if (auto self = weak.lock())
            self->filmFrame(generation);
    });
}

void CaptureSession::filmFrame(uint64_t generation) {
    if (generation != generation_.load() || !running_.load() || interrupted_.load())
        return;
    auto device = camera();
    if (!device)
        return;  // a session without camera runs without frames
    if (auto picture = device->nextFeedPicture())
        film(picture);
    // Reached even when the feed had no picture, so the feed is asked again after one interval: at
    // 25 frames a second, 0.04 s.
    scheduleFrame(generation, seconds(1.0 / device->frameRate()));
}

bool CaptureSession::injectFrame(const std::shared_ptr<Image>& picture) {
    if (!picture || !running_.load() || interrupted_.load() || !camera())
        return false;
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    // Queued rather than filmed here, to keep the converted frames on their one queue; true means
    // accepted, not yet filmed.
    filming_->async([weak, picture] {
        if (auto self = weak.lock())
            self->film(picture);
    });
    return true;
}

void CaptureSession::injectSample(const SampleBuffer& sample) { deliverToOutputs(sample); }

// Runs on the filming queue only.
void CaptureSession::film(const std::shared_ptr<Image>& picture) {
    const Size size = sizeOfPreset(sessionPreset()).value_or(Size{640, 480});
    const ConvertedFrame* converted = convertedFrame(picture, size);
    if (!converted)
        return;
    {
        // Stored before the listeners are told, so one that calls latestPicture gets this frame;
        // the lock is released first because that call takes it.
        std::lock_guard lock(mutex_);
        latest_ = converted->picture;
    }
    framesFilmed_.fetch_add(1);
    tellFrameListeners();
    deliverToOutputs(SampleBuffer{1, true, true, converted->frame});
}

// Runs on the filming queue only.
const CaptureSession::ConvertedFrame* CaptureSession::convertedFrame(const std::shared_ptr<Image>& picture, Size size) {
    constexpr std::size_t kKeptFrames = 4;
    // Matches the same Image object, not equal pixels; the size is part of the key, so a preset of
    // another size converts afresh.
    for (const auto& converted : converted_)
        if (converted.from == picture && converted.size == size)
            return &converted;
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    ConvertedFrame made{picture, size, PixelBuffer::fromImage(*picture, w, h), nullptr};
    if (!made.frame)
        return nullptr;
    made.picture = picture->pixelWidth() == w && picture->pixelHeight() == h ? picture : picture->withScale(1)->scaledTo(size);
    // With four frames kept, a fifth distinct one drops the oldest. The returned pointer leads
    // into the deque, so it holds only until that entry is dropped.
    if (converted_.size() == kKeptFrames)
        converted_.pop_front();
    converted_.push_back(std::move(made));
    return &converted_.back();
}

uint64_t CaptureSession::addFrameListener(FrameListener listener) {
    std::lock_guard lock(listenersMutex_);
    const uint64_t token = nextListener_++;
    frameListeners_.emplace(token, std::move(listener));
    return token;
}

void CaptureSession::removeFrameListener(uint64_t token) {
    std::lock_guard lock(listenersMutex_);
    frameListeners_.erase(token);
}

// Runs on the filming queue only.
void CaptureSession::tellFrameListeners() {
    // Listeners run under this lock, so one must not add or remove listeners from inside its call:
    // it would wait for itself.
    std::lock_guard lock(listenersMutex_);
    for (const auto& [token, listener] : frameListeners_)
        listener();
}

void CaptureSession::deliverToOutputs(const SampleBuffer& sample) {
    std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs;
    {
        // Copied so that deliver runs without mutex_; an output removed meanwhile may still get
        // this sample.
        std::lock_guard lock(mutex_);
        outputs = outputs_;
    }
    for (const auto& output : outputs)
        output->deliver(sample);
}

std::shared_ptr<Image> CaptureSession::latestPicture() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace platform
