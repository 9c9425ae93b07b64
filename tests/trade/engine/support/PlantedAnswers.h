#pragma once
// Answers planted on the emulated host: its own answer to a request of one type, edited to name
// another request (or none) and signed again with the terminal's MAC key, so that only what it
// names tells it from the request's own answer.
#include <functional>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"

namespace trade_test {

// How a planted answer names something other than its request.
struct ForeignNaming {
    const char* name;
    bool renamesTrace;  // changes what the answer says in "trace" only
    void (*rename)(platform::Json& answer);
};

inline const ForeignNaming kForeignNamings[] = {
    {"another trace", true, [](platform::Json& answer) { answer["trace"] = answer.value("trace", 0) + 1; }},
    {"another terminal", false, [](platform::Json& answer) { answer["psam_no"] = "HW-ANOTHER-READER"; }},
    {"no trace or terminal", false,
     [](platform::Json& answer) {
         answer.erase("trace");
         answer.erase("psam_no");
     }},
};

// The JSON of a request as the host received it: a sign-in goes without a MAC, every other
// request ends in one.
inline platform::Json plantedRequestFields(const platform::Bytes& request) {
    auto json = platform::Json::parse(platform::TextEncoding::fromGB18030(request).value_or(""), nullptr, false);
    if (json.is_object() || request.size() < 8) return json;
    const platform::Bytes text(request.begin(), request.end() - 8);
    return platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
}

// The host's answers to requests of `transType` pass through `edit` and go out signed with the
// requesting terminal's MAC key; other requests are answered as the host answers them.
inline void plantAnswers(sim::PaymentHost& host, int transType, std::function<void(platform::Json&)> edit) {
    sim::PaymentHost* served = &host;
    host.trade().setResponder([served, transType, edit](const platform::Bytes& request) {
        auto answer = served->tradeService().respond(request);
        const auto fields = plantedRequestFields(request);
        if (!answer.body || answer.body->size() < 8 || !fields.is_object() ||
            fields.value("trans_type", 0) != transType)
            return answer;
        const platform::Bytes text(answer.body->begin(), answer.body->end() - 8);
        auto json = platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
        if (!json.is_object()) return answer;
        edit(json);
        platform::Bytes planted = platform::TextEncoding::toGB18030(json.dump());
        const auto terminal = served->terminals().byHardwareSerial(fields.value("psam_no", ""));
        const auto mac = terminal && terminal->macKey
                             ? sim::HostCrypto::messageMac(*terminal->macKey, planted, std::nullopt)
                             : std::nullopt;
        const platform::Bytes signature = mac.value_or(platform::Bytes(8, 0x00));
        planted.insert(planted.end(), signature.begin(), signature.end());
        answer.body = planted;
        return answer;
    });
}

// The host answers every request as its own again.
inline void plantNothing(sim::PaymentHost& host) {
    sim::PaymentHost* served = &host;
    host.trade().setResponder([served](const platform::Bytes& request) { return served->tradeService().respond(request); });
}

}  // namespace trade_test
