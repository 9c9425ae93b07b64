#include "LinkTestSupport.h"

#include <cstdio>

namespace linktest {

std::string errorEvent(int64_t code, const std::string& message) {
    return "error:" + std::to_string(code) + ":" + message;
}

std::string hex(const platform::Bytes& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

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

std::vector<std::string> RecordingCallback::waitFor(size_t count, platform::Duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = platform::Clock::realDeadline(platform::Clock::deadlineAfter(timeout));
    changed_.wait_until(lock, deadline, [&] { return events_.size() >= count; });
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

std::shared_ptr<CountingManager> CountingManager::make(std::shared_ptr<platform::VirtualRadio> radio) {
    std::shared_ptr<CountingManager> manager(new CountingManager(std::move(radio)));
    manager->startSendThread();
    return manager;
}

CountingManager::~CountingManager() { shutdown(); }

int CountingManager::writes(char type) {
    std::lock_guard<std::mutex> guard(mutex_);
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

void CountingManager::stop() {
    setAfterWrite(nullptr);
    setBeforeWrite(nullptr);
    shutdown();
}

void release(std::shared_ptr<CountingManager>& manager) {
    if (manager) manager->stop();
    manager.reset();
}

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

bool waitUntil(const std::function<bool()>& predicate, platform::Duration timeout) {
    const auto deadline = platform::Clock::deadlineAfter(timeout);
    while (!predicate()) {
        if (platform::Clock::now() >= deadline) return predicate();
        platform::Clock::sleepFor(platform::milliseconds(5));
    }
    return true;
}

}  // namespace linktest
