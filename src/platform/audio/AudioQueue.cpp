/*
 * Moves PCM samples between the buffers a queue's owner enqueues and the cable thread that drains
 * or fills them slice by slice. start and stop leave a request, which beginSlice turns into
 * running_ on the cable's thread; pullOutput or pushInput then works through enqueued_ from its
 * head, and deliver hands finished buffers to the owner's callback, which may enqueue them again.
 * mutex_ guards the queue's state for short steps and is released before a callback or a call to
 * the cable, while callbackMutex_ stays held through callbacks so that dispose can wait for them.
 */
#include "platform/audio/AudioQueue.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/audio/HeadsetCable.h"

namespace platform {

namespace {

// Holds at most one pending failure per kind of call, shared by all queues.
struct Failures {
    std::mutex mutex;
    std::map<AudioQueue::Call, OSStatus> next;
};

// Allocated once and never deleted, so threads still running while the process exits can use it.
Failures& failures() {
    static Failures* instance = new Failures();
    return *instance;
}

}  // namespace

void AudioQueue::failNext(Call call, OSStatus status) {
    std::lock_guard<std::mutex> guard(failures().mutex);
    // Replaces a status of the same kind that no call has consumed yet.
    failures().next[call] = status;
}

void AudioQueue::clearFailures() {
    std::lock_guard<std::mutex> guard(failures().mutex);
    failures().next.clear();
}

// Takes the status out as it reads it, so one failNext fails one call. Callers ask before checking
// their arguments, so a call that would be refused anyway uses the failure up too. A stored status
// of 0 makes the call answer success without doing its work.
bool AudioQueue::consumeFailure(Call call, OSStatus& status) {
    std::lock_guard<std::mutex> guard(failures().mutex);
    auto found = failures().next.find(call);
    if (found == failures().next.end()) return false;
    status = found->second;
    failures().next.erase(found);
    return true;
}

AudioQueue::AudioQueue(Direction direction, const AudioStreamDescription& format)
    : direction_(direction), format_(format) {}

AudioQueue::~AudioQueue() = default;

OSStatus AudioQueue::newOutput(const AudioStreamDescription& format, OutputCallback callback,
                               std::shared_ptr<AudioQueue>& queue) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::NewOutput, status)) return status;
    if (!format.isCarriable() || !callback) return kAudioQueueErrInvalidFormat;
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr from
    // the beginning is what lets start use shared_from_this.
    queue.reset(new AudioQueue(Direction::Output, format));
    queue->outputCallback_ = std::move(callback);
    return kAudioNoError;
}

OSStatus AudioQueue::newInput(const AudioStreamDescription& format, InputCallback callback,
                              std::shared_ptr<AudioQueue>& queue) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::NewInput, status)) return status;
    if (!format.isCarriable() || !callback) return kAudioQueueErrInvalidFormat;
    queue.reset(new AudioQueue(Direction::Input, format));
    queue->inputCallback_ = std::move(callback);
    return kAudioNoError;
}

OSStatus AudioQueue::allocateBuffer(uint32_t byteSize, AudioQueueBuffer** buffer) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::AllocateBuffer, status)) return status;
    if (!buffer || byteSize < format_.bytesPerFrame) return kAudioQueueErrInvalidParameter;
    std::lock_guard<std::mutex> guard(mutex_);
    if (disposed_) return kAudioQueueErrDisposed;
    auto made = std::make_unique<AudioQueueBuffer>();
    // Rounds down to whole frames: 1023 bytes at 4 bytes per frame become 1020, which is 255
    // frames. The check above leaves room for at least one frame, without which the cable's
    // recording loop could not move forward.
    made->audioData.assign(byteSize - byteSize % format_.bytesPerFrame, 0);
    *buffer = made.get();
    // The vector holds pointers, so the address given to the caller survives its growth and stays
    // valid until the queue is destroyed; dispose does not free it.
    buffers_.push_back(std::move(made));
    return kAudioNoError;
}

OSStatus AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::EnqueueBuffer, status)) return status;
    std::lock_guard<std::mutex> guard(mutex_);
    if (disposed_) return kAudioQueueErrDisposed;
    // A buffer still waiting here is refused like a foreign one: listed twice, it would be played
    // or filled twice and handed back twice. pullOutput and pushInput unlist a buffer before
    // deliver passes it on, so a callback can enqueue it again straight away.
    const bool owned = std::any_of(buffers_.begin(), buffers_.end(), [buffer](const auto& b) { return b.get() == buffer; });
    if (!owned || std::find(enqueued_.begin(), enqueued_.end(), buffer) != enqueued_.end())
        return kAudioQueueErrInvalidBuffer;
    if (direction_ == Direction::Output && buffer->audioDataByteSize == 0) return kAudioQueueErrBufferEmpty;
    if (direction_ == Direction::Input) buffer->packetCount = 0;
    enqueued_.push_back(buffer);
    return kAudioNoError;
}

OSStatus AudioQueue::setParameter(AudioQueueParameter parameter, float value) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::SetParameter, status)) return status;
    std::lock_guard<std::mutex> guard(mutex_);
    // Both ends of each range are allowed, and a refused value leaves the old one in place.
    if (parameter == AudioQueueParameter::Volume) {
        if (value < 0.0f || value > 1.0f) return kAudioQueueErrInvalidParameter;
        volume_ = value;
    } else {
        if (value < -1.0f || value > 1.0f) return kAudioQueueErrInvalidParameter;
        pan_ = value;
    }
    return kAudioNoError;
}

float AudioQueue::parameter(AudioQueueParameter parameter) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return parameter == AudioQueueParameter::Volume ? volume_ : pan_;
}

OSStatus AudioQueue::addIsRunningListener(PropertyListener listener) {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::AddPropertyListener, status)) return status;
    std::lock_guard<std::mutex> guard(mutex_);
    // There is a single slot, so a second listener replaces the first.
    listener_ = std::move(listener);
    return kAudioNoError;
}

// A listener call already under way may still finish; dispose waits for it.
OSStatus AudioQueue::removeIsRunningListener() {
    std::lock_guard<std::mutex> guard(mutex_);
    listener_ = nullptr;
    return kAudioNoError;
}

OSStatus AudioQueue::isRunning(uint32_t& running) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Turns 1 once the cable has served the start, not when start returns, and stays 1 after stop
    // until the cable has served that too.
    running = running_ ? 1 : 0;
    return kAudioNoError;
}

OSStatus AudioQueue::start() {
    OSStatus status = kAudioNoError;
    if (consumeFailure(Call::Start, status)) return status;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (disposed_) return kAudioQueueErrDisposed;
        // A stop that is still pending does not count as running: it is cancelled below, running_
        // never drops, and beginSlice sees no change to tell the listener.
        if (running_ && !stopRequested_) return kAudioNoError;
        stopRequested_ = false;
        startRequested_ = true;
    }
    // The cable shares ownership from here on, so a started queue lives until it is detached even
    // if its owner lets go of it.
    HeadsetCable::shared().attach(shared_from_this());
    return kAudioNoError;
}

OSStatus AudioQueue::flush() {
    std::lock_guard<std::mutex> guard(mutex_);
    return disposed_ ? kAudioQueueErrDisposed : kAudioNoError;
}

OSStatus AudioQueue::stop(bool) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (disposed_) return kAudioQueueErrDisposed;
        if (!running_ && !startRequested_) return kAudioNoError;
        // Withdraws a start the cable has not served yet; beginSlice then lets the queue go
        // without a notice, as it never ran. start and stop each clear the other's flag, so both
        // are never set together.
        startRequested_ = false;
        stopRequested_ = true;
    }
    HeadsetCable::shared().wake();
    return kAudioNoError;
}

OSStatus AudioQueue::dispose() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (disposed_) return kAudioNoError;
        // Has to come before the wait below: deliver and notifyListener check this flag before
        // calling out, so no new callback begins once the wait is over. Buffers still enqueued are
        // dropped without being handed back.
        disposed_ = true;
        running_ = false;
        enqueued_.clear();
    }
    HeadsetCable::shared().detach(this);
    // Wait for a callback in flight; from inside one the lock is already ours.
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    return kAudioNoError;
}

size_t AudioQueue::enqueuedCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return enqueued_.size();
}

void AudioQueue::beginSlice(bool& keep, bool& notice) {
    std::lock_guard<std::mutex> guard(mutex_);
    notice = false;
    keep = !disposed_;
    if (disposed_) return;
    if (stopRequested_) {
        stopRequested_ = false;
        notice = running_;
        // enqueued_ and headOffset_ are left alone, so a later start goes on in the middle of the
        // same head buffer.
        running_ = false;
        keep = false;
    } else if (startRequested_) {
        startRequested_ = false;
        notice = !running_;
        running_ = true;
    }
}

// Adds this queue's samples to mix, which must hold at least the given number of frames. When the
// buffers run out early, the rest of mix stays as it was and the queue is silent there.
void AudioQueue::pullOutput(size_t frames, std::vector<int32_t>& mix, std::vector<AudioQueueBuffer*>& done) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!running_ || disposed_) return;
    const uint32_t frameBytes = format_.bytesPerFrame;
    size_t frame = 0;
    while (frame < frames && !enqueued_.empty()) {
        AudioQueueBuffer* head = enqueued_.front();
        // The owner sets audioDataByteSize, so it is capped at the memory the buffer really has.
        const uint32_t size = std::min(head->audioDataByteSize, head->capacity());
        while (frame < frames && headOffset_ + frameBytes <= size) {
            int16_t left = 0;
            // Reads just the first sample of each frame: the line is mono, so a stereo queue is
            // heard through its first channel.
            std::memcpy(&left, head->audioData.data() + headOffset_, sizeof left);
            mix[frame++] += static_cast<int32_t>(left * volume_);
            headOffset_ += frameBytes;
        }
        // With 2-byte frames and slices of 441, a 1024-byte buffer gives 882 bytes in one slice
        // and stays the head; the next slice takes its last 142 bytes (71 frames) and goes on into
        // the following buffer. A tail shorter than a frame is skipped.
        if (headOffset_ + frameBytes > size) {
            done.push_back(head);
            enqueued_.erase(enqueued_.begin());
            headOffset_ = 0;
        }
    }
}

size_t AudioQueue::pushInput(const int16_t* samples, size_t frames, std::vector<AudioQueueBuffer*>& done) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Answering the full count ends the cable's loop over this slice.
    if (!running_ || disposed_ || enqueued_.empty()) return frames;  // nothing records them: they are lost
    const uint32_t frameBytes = format_.bytesPerFrame;
    AudioQueueBuffer* head = enqueued_.front();
    size_t frame = 0;
    while (frame < frames && headOffset_ + frameBytes <= head->capacity()) {
        // The microphone line is mono, so a stereo queue gets the same sample in both channels.
        for (uint32_t channel = 0; channel < format_.channelsPerFrame; ++channel)
            std::memcpy(head->audioData.data() + headOffset_ + channel * 2, &samples[frame], 2);
        ++frame;
        headOffset_ += frameBytes;
    }
    // A partly filled buffer stays the head for the next slice. A full one ends the call, so that
    // the cable can deliver it before offering the remaining samples.
    if (headOffset_ + frameBytes > head->capacity()) {
        head->audioDataByteSize = headOffset_;
        head->packetCount = headOffset_ / frameBytes;
        done.push_back(head);
        enqueued_.erase(enqueued_.begin());
        headOffset_ = 0;
    }
    return frame;
}

void AudioQueue::deliver(const std::vector<AudioQueueBuffer*>& done) {
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    for (AudioQueueBuffer* buffer : done) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Checked again for each buffer, since a callback may dispose the queue; the remaining
            // buffers are then not handed out. mutex_ is freed before the call because it is not
            // recursive and callbacks enqueue through it.
            if (disposed_ || !running_) return;
        }
        if (direction_ == Direction::Output)
            outputCallback_(*this, buffer);
        else
            inputCallback_(*this, buffer, buffer->packetCount);
    }
}

void AudioQueue::notifyListener() {
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    PropertyListener listener;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (disposed_) return;
        // Works on a copy, so the listener can remove or replace itself while it runs.
        listener = listener_;
    }
    if (listener) listener(*this);
}

}  // namespace platform
