#pragma once
// What tests script about the payment host's answers to trade messages: faults after a message
// was processed, decline codes for the next messages of a type, and issuer scripts in chip
// answers, and orders spoilt on arrival. Thread-safe.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

// What happens to a reply after its request was processed and booked.
enum class MessageFault {
    Close,     // no reply; the connection is closed
    Silence,   // no reply; the connection stays open
    BadMac,    // the reply's MAC has a wrong first byte
    NotJson,   // the reply's text is no JSON (its MAC is right)
    TooShort,  // only the reply's first 5 bytes, shorter than a MAC
};

// How the next order notice (926) is spoilt as it arrives, before the host checks it.
enum class OrderFault {
    BadSign,         // "sign_code" no longer matches "json_data": answered "SM"
    MalformedOrder,  // "json_data" without "order_no", signed as it then is: answered "30"
};

class ReplyScripts {
public:
    // Runs once, on the next reply to a message of that type.
    void addFault(int transType, MessageFault fault);
    [[nodiscard]] std::optional<MessageFault> takeFault(int transType);

    // The next message of that type is declined with `code` before it moves any money.
    void declineNext(int transType, const std::string& code);
    // The next `count` messages of that type are answered "96" and change nothing.
    void failNext(int transType, int count);
    // The scripted code for a message of that type now arriving (used up); absent when none.
    [[nodiscard]] std::optional<std::string> takeDecline(int transType);

    // Runs once, on the next order notice.
    void addOrderFault(OrderFault fault);
    [[nodiscard]] std::optional<OrderFault> takeOrderFault();

    // Chip answers carry issuer scripts (tags 71 and 72) after tag 91 while this is on.
    void setIssuerScripts(bool on);
    bool issuerScripts() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::deque<MessageFault>> faults_;
    std::map<int, std::deque<std::string>> declines_;
    std::deque<OrderFault> orderFaults_;
    bool issuerScripts_ = false;
};

}  // namespace sim
