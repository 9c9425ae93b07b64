#pragma once
// Holds the next request of one trade type on its way into the payment host, as a slow network
// can, until the test lets it go on: the host sees it only then. Every other request goes
// through at once.
#include <memory>
#include <string>

#include "platform/foundation/Condition.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/PaymentHost.h"

namespace trade_test {

class HeldRequest {
public:
    // Serves the host's messages, holding the next request of `transType`.
    HeldRequest(sim::PaymentHost& host, int transType) {
        sim::PaymentHost* served = &host;
        auto gate = gate_;
        host.trade().setResponder([gate, served, transType](const platform::Bytes& request) {
            if (typeOf(request) == transType) gate->waitIfFirst();
            return served->tradeService().respond(request);
        });
    }
    // Lets a failed test end too: the host's connection thread must not stay held.
    ~HeldRequest() { forward(); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;

    void forward() { gate_->open(); }

private:
    // Shared with the host's responder, which may outlive this object.
    struct Gate {
        void waitIfFirst() {
            lock.lock();
            if (!heldOne) {
                heldOne = true;
                while (!opened) lock.wait();
            }
            lock.unlock();
        }
        void open() {
            lock.lock();
            opened = true;
            lock.broadcast();
            lock.unlock();
        }
        platform::Condition lock;
        bool heldOne = false;
        bool opened = false;
    };

    // The phone's requests are JSON with an 8-byte MAC after it: GB18030, except the order
    // notice, which is UTF-8.
    static int typeOf(const platform::Bytes& request) {
        if (request.size() < 8) return 0;
        const platform::Bytes text(request.begin(), request.end() - 8);
        const std::string raw(text.begin(), text.end());
        const std::string utf8 =
            platform::TextEncoding::isValidUtf8(raw) ? raw : platform::TextEncoding::fromGB18030(text).value_or("");
        const auto json = platform::Json::parse(utf8, nullptr, false);
        return json.is_object() ? json.value("trans_type", 0) : 0;
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace trade_test
