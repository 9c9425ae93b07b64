/*
 * Turns connection callbacks into short strings kept in arrival order, with received data and
 * error reasons in lists of their own. The callbacks go through note(), which also checks the
 * calling thread. The vectors have no lock.
 */
#pragma once
// A trade-host connection delegate that records every event, for tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/socket/ConnectionDelegate.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

class RecordingConnectionDelegate : public pos::ConnectionDelegate {
public:
    std::vector<std::string> events;
    std::vector<platform::Bytes> answers;
    std::vector<int32_t> reasons;
    bool mainThreadOnly = true;
    std::function<void(int32_t)> onErrorHook;

    void onConnectSuccess() override { note("connect"); }
    void onDisconnectSuccess() override { note("disconnect"); }
    void onSend() override { note("send"); }
    void onRecv(const platform::Bytes& data) override {
        note("recv");
        answers.push_back(data);
    }
    void onError(int32_t reason, const std::optional<platform::Error>& error) override {
        // The number follows with no space, so reason 3 is recorded as "error3" and count() needs
        // that exact text.
        note("error" + std::to_string(reason));
        reasons.push_back(reason);
        // Clears the same flag as a wrong thread does, so a false value has two possible causes.
        if (error) mainThreadOnly = false;  // this connection never hands out an error object
        // Runs last, so the hook already finds this error in events and reasons.
        if (onErrorHook) onErrorHook(reason);
    }

    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }

private:
    void note(const std::string& event) {
        if (!platform::RunLoop::isMainThread()) mainThreadOnly = false;
        events.push_back(event);
    }
};

}  // namespace testsupport
