#pragma once
// Records a link's callbacks in order and lets a test wait for them in logical time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "reader/bluetooth/CommunicationCallBack.h"

namespace pos::test {

class CallbackRecorder : public CommunicationCallBack {
public:
    struct Event {
        std::string kind;  // "sendOK", "receive", "timeout", "error", "progress"
        platform::Bytes data;
        int64_t code = 0;
        std::string message;
    };

    void onSendOK() override { add({"sendOK", {}, 0, {}}); }
    void onReceive(const platform::Bytes& data) override { add({"receive", data, 0, {}}); }
    void onTimeout() override { add({"timeout", {}, 0, {}}); }
    void onError(int64_t code, const std::string& message) override { add({"error", {}, code, message}); }
    void onProgress(const platform::Bytes& data) override { add({"progress", data, 0, {}}); }

    std::vector<Event> events();
    std::vector<std::string> kinds();
    // Waits until an event of that kind (or any final one when kind is empty) has come.
    // The waits last their length in real time, whatever the clock's scale and whether or not
    // time-outs are kept real: the link's work takes real time on a loaded machine.
    bool waitFor(const std::string& kind, platform::Duration timeout);
    bool waitForFinal(platform::Duration timeout);
    void clear();

private:
    void add(Event event);
    bool any(const std::function<bool(const Event&)>& match);
    platform::Condition condition_;
    std::vector<Event> events_;
};

}  // namespace pos::test
