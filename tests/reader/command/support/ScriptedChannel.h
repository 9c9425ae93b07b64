#pragma once
// A link for the command queue's own tests, registered as channel 0: it records every frame
// it is handed with the exchange's callback, refuses on request, and lets a test deliver
// any outcome to any recorded exchange, late ones included, from a link callback thread.
// It can also be told to report a failure to the exchange in flight while it closes.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/bluetooth/CommunicationManagerBase.h"

namespace commandtest {

class ScriptedChannel : public pos::CommunicationManagerBase {
public:
    struct Exchange {
        platform::Bytes frame;
        int64_t timeoutMs = 0;
        std::shared_ptr<pos::CommunicationCallBack> callback;
    };

    // A new channel, registered as the channel-0 manager (replacing any earlier one).
    static std::shared_ptr<ScriptedChannel> install();

    int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                         std::shared_ptr<pos::CommunicationCallBack> cb) override;
    int32_t openDevice(const std::string& identifier, std::shared_ptr<pos::CommunicationCallBack> cb,
                       int32_t mode) override;
    using pos::CommunicationManagerBase::openDevice;
    int32_t cancelExchange() override;
    void closeDevice() override;
    bool isConnected() override { return connected_; }

    void setRefusal(int32_t code);
    // What the next opens answer: 0 (the default) opens.
    void setOpenResult(int32_t code);
    void setConnected(bool connected) { connected_ = connected; }
    // The next opens each wait until `count` opens are under way (or a few seconds passed),
    // so that they overlap; the i-th open to arrive answers results[i].
    void overlapOpens(size_t count, std::vector<int32_t> results);
    // Closing then reports this link error to the latest exchange, before closeDevice returns.
    void setErrorOnClose(int64_t code, std::string message);
    // Runs the main loop until n exchanges were taken; false on time-out.
    bool waitForExchanges(size_t n, platform::Duration timeout = platform::seconds(5));
    std::vector<Exchange> exchanges() const;
    platform::Bytes frame(size_t i) const;
    int cancels() const;
    // Runs the outcome on the link's callback thread and returns when it has run.
    void deliver(size_t exchange, const std::function<void(pos::CommunicationCallBack&)>& outcome);
    void answer(size_t exchange, const platform::Bytes& bytes);
    // Answers every exchange taken so far and not yet answered with 90 00, then the next ones
    // until count exchanges were answered in all.
    void answerAll(size_t count, const platform::Bytes& bytes = {0x90, 0x00});

private:
    mutable std::mutex mutex_;
    std::vector<Exchange> exchanges_;
    int32_t refusal_ = 0;
    int32_t openResult_ = 0;
    platform::Condition openGate_;
    size_t overlap_ = 0;       // under openGate_
    size_t opensEntered_ = 0;  // under openGate_
    std::vector<int32_t> overlapResults_;
    int cancels_ = 0;
    bool connected_ = false;
    std::optional<std::pair<int64_t, std::string>> errorOnClose_;
    size_t answered_ = 0;
    std::shared_ptr<platform::DispatchQueue> callbackThread_ = platform::DispatchQueue::serial("scripted-link-callback");
};

}  // namespace commandtest
