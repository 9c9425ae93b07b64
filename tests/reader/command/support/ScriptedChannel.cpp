/*
 * Exchanges are recorded as they arrive and finished later: exchangeData stores the frame and its
 * callback, then a test picks one by index and plays an outcome through deliver, on which answer,
 * answerAll and closeDevice rest. mutex_ guards the record and the scripted codes, openGate_ the
 * state that overlapping opens share. Neither is held while an outcome runs, so a callback can
 * start the next exchange.
 */
#include "ScriptedChannel.h"

#include "platform/foundation/RunLoop.h"

namespace commandtest {

std::shared_ptr<ScriptedChannel> ScriptedChannel::install() {
    auto channel = std::make_shared<ScriptedChannel>();
    // The registered functions hold the channel weakly: once the test drops it, they yield null
    // and false instead of keeping it alive.
    std::weak_ptr<ScriptedChannel> weak = channel;
    pos::CommunicationManagerBase::registerAudioJackChannel(
        [weak]() -> std::shared_ptr<pos::CommunicationManagerBase> { return weak.lock(); },
        [weak] {
            auto self = weak.lock();
            return self && self->isConnected();
        });
    return channel;
}

int32_t ScriptedChannel::exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                                      std::shared_ptr<pos::CommunicationCallBack> cb) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A refused exchange is not recorded, so it takes no index and waitForExchanges does not count
    // it.
    if (refusal_ != 0) return refusal_;
    exchanges_.push_back({data, timeoutMs, std::move(cb)});
    return 0;
}

int32_t ScriptedChannel::openDevice(const std::string&, std::shared_ptr<pos::CommunicationCallBack>, int32_t) {
    openGate_.lock();
    if (overlap_ > 0) {
        const size_t arrival = opensEntered_++;
        openGate_.broadcast();
        const auto deadline = platform::Clock::deadlineAfter(platform::seconds(5));
        // With a count of 2 the first open waits here until the second one broadcasts. Later opens
        // pass straight through, and those beyond the result list answer 0.
        while (opensEntered_ < overlap_ && openGate_.waitUntil(deadline)) {
        }
        const int32_t result = arrival < overlapResults_.size() ? overlapResults_[arrival] : 0;
        openGate_.unlock();
        return result;
    }
    openGate_.unlock();
    std::lock_guard<std::mutex> guard(mutex_);
    return openResult_;
}

void ScriptedChannel::overlapOpens(size_t count, std::vector<int32_t> results) {
    openGate_.lock();
    overlap_ = count;
    opensEntered_ = 0;
    overlapResults_ = std::move(results);
    openGate_.unlock();
}

void ScriptedChannel::setOpenResult(int32_t code) {
    std::lock_guard<std::mutex> guard(mutex_);
    openResult_ = code;
}

int32_t ScriptedChannel::cancelExchange() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++cancels_;
    return 0;
}

void ScriptedChannel::closeDevice() {
    std::optional<std::pair<int64_t, std::string>> error;
    size_t latest = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        error = errorOnClose_;
        if (exchanges_.empty()) return;
        latest = exchanges_.size() - 1;
    }
    // deliver locks mutex_ itself, so the block above has to release it first.
    if (error) deliver(latest, [&](pos::CommunicationCallBack& cb) { cb.onError(error->first, error->second); });
}

void ScriptedChannel::setErrorOnClose(int64_t code, std::string message) {
    std::lock_guard<std::mutex> guard(mutex_);
    errorOnClose_ = std::make_pair(code, std::move(message));
}

void ScriptedChannel::setRefusal(int32_t code) {
    std::lock_guard<std::mutex> guard(mutex_);
    refusal_ = code;
}

bool ScriptedChannel::waitForExchanges(size_t n, platform::Duration timeout) {
    return platform::RunLoop::main()->runUntil(
        [&] {
            // Locked anew on each check, because exchanges may be recorded from another thread
            // while the loop runs.
            std::lock_guard<std::mutex> guard(mutex_);
            return exchanges_.size() >= n;
        },
        timeout);
}

std::vector<ScriptedChannel::Exchange> ScriptedChannel::exchanges() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exchanges_;
}

platform::Bytes ScriptedChannel::frame(size_t i) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return i < exchanges_.size() ? exchanges_[i].frame : platform::Bytes{};
}

int ScriptedChannel::cancels() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cancels_;
}

void ScriptedChannel::deliver(size_t exchange, const std::function<void(pos::CommunicationCallBack&)>& outcome) {
    std::shared_ptr<pos::CommunicationCallBack> callback;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (exchange >= exchanges_.size()) return;
        callback = exchanges_[exchange].callback;
    }
    // sync returns only after the outcome has run, so the references captured here stay valid.
    callbackThread_->sync([&] { outcome(*callback); });
}

void ScriptedChannel::answer(size_t exchange, const platform::Bytes& bytes) {
    deliver(exchange, [&](pos::CommunicationCallBack& cb) {
        cb.onSendOK();
        cb.onReceive(bytes);
    });
}

// answered_ lasts between calls, which makes count a running total: after answerAll(2),
// answerAll(3) sends one more answer. Calling answer directly does not advance it.
void ScriptedChannel::answerAll(size_t count, const platform::Bytes& bytes) {
    while (answered_ < count) {
        if (!waitForExchanges(answered_ + 1)) return;
        answer(answered_++, bytes);
    }
}

}  // namespace commandtest
