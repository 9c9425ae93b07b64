/*
 * Records what the link reports and lets a test wait for it, act on it or prove that nothing more
 * is coming. The proof is a numbered marker: it joins the link's callback queue, either directly
 * or by way of a peripheral's notification, and once its own callback has run, everything queued
 * ahead of it has been delivered. Hooks, counters and passed markers are shared between the test's
 * thread and the link's threads, so they sit behind a mutex or are atomic, and hooks run with that
 * mutex released.
 */
#include "LinkTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "platform/ble/VirtualPeripheral.h"
#include "reader/bluetooth/CallBackParams.h"

namespace linktest {

namespace {

// A marker notification: these bytes, then the marker's number (8 bytes, high first). The
// link never sees it, so it cannot be taken for a piece of a frame.
const platform::Bytes kMarkerPrefix{0xFA, 0xCE, 0x6D, 0x61, 0x72, 0x6B, 0x65, 0x72};

// Marker 258 becomes the prefix followed by 00 00 00 00 00 00 01 02, 16 bytes in all.
platform::Bytes markerPiece(uint64_t marker) {
    platform::Bytes piece = kMarkerPrefix;
    for (int shift = 56; shift >= 0; shift -= 8) piece.push_back(static_cast<uint8_t>(marker >> shift));
    return piece;
}

// Both the exact length and the prefix must match; any other piece yields nothing and goes on to
// the link as ordinary data.
std::optional<uint64_t> markerIn(const platform::Bytes& piece) {
    if (piece.size() != kMarkerPrefix.size() + 8 ||
        !std::equal(kMarkerPrefix.begin(), kMarkerPrefix.end(), piece.begin()))
        return std::nullopt;
    uint64_t marker = 0;
    for (size_t i = kMarkerPrefix.size(); i < piece.size(); ++i) marker = (marker << 8) | piece[i];
    return marker;
}

// Rides the link's callback queue as a send confirmation and reports itself when delivered.
class MarkerCallback : public pos::CommunicationCallBack {
public:
    explicit MarkerCallback(std::function<void()> passed) : passed_(std::move(passed)) {}
    void onSendOK() override { passed_(); }
    void onReceive(const platform::Bytes&) override {}
    void onTimeout() override {}
    void onError(int64_t, const std::string&) override {}
    void onProgress(const platform::Bytes&) override {}

private:
    std::function<void()> passed_;
};

}  // namespace

std::string errorEvent(int64_t code, const std::string& message) {
    return "error:" + std::to_string(code) + ":" + message;
}

std::string hex(const platform::Bytes& bytes) {
    std::string text;
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// The event is stored before the hook runs, so a hook that calls events() finds it there. Swapping
// the hook out makes it fire once, and running it outside the lock lets it call back into this
// object, even to set the next hook, without a deadlock.
void RecordingCallback::add(const std::string& event) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
        hook.swap(hook_);
    }
    if (hook) hook(event);
    changed_.notify_all();
}

void RecordingCallback::setOnEvent(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    hook_ = std::move(hook);
}

// When the time runs out it returns the events so far, which may be fewer than count; callers must
// check the size.
std::vector<std::string> RecordingCallback::waitFor(size_t count, platform::Duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
}

std::vector<std::string> RecordingCallback::events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

void RecordingListener::discoverOneDevice(const pos::RDeviceInfo& device) {
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.push_back(device);
}

void RecordingListener::discoverComplete() {
    std::lock_guard<std::mutex> guard(mutex_);
    completed_ = true;
}

std::vector<pos::RDeviceInfo> RecordingListener::devices() {
    std::lock_guard<std::mutex> guard(mutex_);
    return devices_;
}

bool RecordingListener::completed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return completed_;
}

// The send thread starts only after construction has finished, because it calls the virtual
// methods overridden here. The constructor is protected, so std::make_shared could not reach it.
std::shared_ptr<CountingManager> CountingManager::make(std::shared_ptr<platform::VirtualRadio> radio) {
    std::shared_ptr<CountingManager> manager(new CountingManager(std::move(radio)));
    manager->startSendThread();
    return manager;
}

// Shutting down here, and not only in the base class, ends the link's work while the mutex,
// counters and hooks that the overrides use still exist.
CountingManager::~CountingManager() { shutdown(); }

int CountingManager::writes(char type) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A type not yet written gets a zero entry here, so the answer is 0.
    return writes_[type];
}

void CountingManager::setAfterWrite(std::function<void(const platform::Bytes&)> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    afterWrite_ = std::move(hook);
}

void CountingManager::setBeforeWrite(std::function<void(const platform::Bytes&, int)> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    beforeWrite_ = std::move(hook);
}

// The hooks go first, so that a frame whose write begins during the shutdown no longer calls into
// the test.
void CountingManager::stop() {
    setAfterWrite(nullptr);
    setBeforeWrite(nullptr);
    shutdown();
}

void release(std::shared_ptr<CountingManager>& manager) {
    if (manager) manager->stop();
    manager.reset();
}

// Each hook is copied under the lock and called without it, so it may call writes() or replace a
// hook. The type letter is the frame's second byte; shorter frames are written but not counted.
// For the first 'D' frame the before hook gets 0, and the after hook already finds writes('D') at
// 1. A failed write is neither counted nor shown to the after hook.
bool CountingManager::writeFrame(const platform::Bytes& frame) {
    std::function<void(const platform::Bytes&, int)> before;
    int writtenBefore = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        before = beforeWrite_;
        if (frame.size() > 1) writtenBefore = writes_[static_cast<char>(frame[1])];
    }
    if (before) before(frame, writtenBefore);
    const bool written = BluetoothManager::writeFrame(frame);
    std::function<void(const platform::Bytes&)> hook;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (written && frame.size() > 1) ++writes_[static_cast<char>(frame[1])];
        hook = afterWrite_;
    }
    if (written && hook) hook(frame);
    return written;
}

uint64_t CountingManager::nextMarker() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ++markers_;
}

void CountingManager::queueMarker(uint64_t marker) {
    pos::CallBackParams params;
    params.mCallBackFlag = pos::CallBackParams::kSendOK;
    params.mCallBack = std::make_shared<MarkerCallback>([this, marker] { markerPassed(marker); });
    // Under the manager lock, as the link queues its own callbacks.
    Lock lock(managerLock_);
    // Without a queue the marker is dropped, and whoever awaits it gets false when the time-out
    // ends.
    if (mCallBackQueue) mCallBackQueue->EnterQueue(std::move(params));
}

void CountingManager::markerPassed(uint64_t marker) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Passed markers are kept in a set, so one delivered before its waiter starts waiting is
        // not missed.
        passedMarkers_.insert(marker);
    }
    markerSeen_.notify_all();
}

bool CountingManager::awaitMarker(uint64_t marker, platform::Duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait needs a deadline in real time, so the one reckoned on the scaled clock is converted
    // first.
    const auto deadline = platform::Clock::realDeadline(platform::Clock::deadlineAfter(timeout));
    return markerSeen_.wait_until(lock, deadline, [&] { return passedMarkers_.count(marker) > 0; });
}

// Covers only what is already in the callback queue; notifications still on their way from a
// peripheral need settleNotificationsFrom.
bool CountingManager::flushCallbacks(platform::Duration timeout) {
    const uint64_t marker = nextMarker();
    queueMarker(marker);
    return awaitMarker(marker, timeout);
}

bool CountingManager::settleNotificationsFrom(platform::VirtualPeripheral& peripheral, platform::Duration timeout) {
    const uint64_t marker = nextMarker();
    // The marker travels as a notification, is caught in recvData and only then joins the callback
    // queue. If the peripheral cannot notify, no marker will come, so the answer is false at once.
    if (!peripheral.notify(platform::BleUUID(kNotifyChannel), markerPiece(marker))) return false;
    return awaitMarker(marker, timeout);
}

// A marker is passed on to the callback queue here, on the thread that hands the link every
// piece in the order they came, so it follows whatever the pieces before it made the link queue.
void CountingManager::recvData(const platform::Bytes& data, const std::string& channel) {
    if (auto marker = markerIn(data)) {
        queueMarker(*marker);
        return;
    }
    BluetoothManager::recvData(data, channel);
}

void CountingManager::onError(int64_t code, const std::string& message) {
    // The base class handles the error before it is counted, so a test that sees the count rise
    // knows the handling is over.
    BluetoothManager::onError(code, message);
    std::lock_guard<std::mutex> guard(mutex_);
    ++driverErrors_;
}

bool CountingManager::reConnect(bool force) {
    // Counted before the attempt, so a forced reconnection that fails counts as well.
    if (force) ++forcedReconnects_;
    return BluetoothManager::reConnect(force);
}

bool CountingManager::SendDataForTask(const pos::SendPack& pack) {
    // Counted only after the base class returns, when the frame's outcomes are already queued; a
    // flushCallbacks after seeing the count therefore covers them.
    const bool stop = BluetoothManager::SendDataForTask(pack);
    ++framesFinished_;
    return stop;
}

int CountingManager::driverErrorsHandled() {
    std::lock_guard<std::mutex> guard(mutex_);
    return driverErrors_;
}

bool CountingManager::exchangeTimerArmed() {
    // The timer belongs to the base class and is read under the base's own timer lock, not under
    // mutex_.
    std::lock_guard<std::mutex> guard(timerObj);
    return mTimer != nullptr;
}

bool waitUntil(const std::function<bool()>& predicate, platform::Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // One last look at the deadline catches a predicate that came true during the final pause.
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        platform::Clock::sleepFor(platform::milliseconds(5));
    }
    return true;
}

// The verdict is taken before the clock is hurried, so work that ends only because of the hurry
// still gives false. The join must come before the return, since the worker uses this function's
// locals, and the caller's scale is restored only after it. The work must not throw: an exception
// leaving the thread would end the process.
bool comesBackUnderAStretchedClock(const std::function<void()>& work) {
    constexpr double kStretch = 1000;
    constexpr auto kPatience = std::chrono::seconds(60);
    constexpr double kHurry = 1e-6;
    const double scale = platform::Clock::timeScale();
    platform::Clock::setTimeScale(kStretch);
    std::promise<void> back;
    auto cameBack = back.get_future();
    std::thread worker([&] {
        work();
        back.set_value();
    });
    const bool inTime = cameBack.wait_for(kPatience) == std::future_status::ready;
    if (!inTime) platform::Clock::setTimeScale(kHurry);
    worker.join();
    platform::Clock::setTimeScale(scale);
    return inTime;
}

}  // namespace linktest
