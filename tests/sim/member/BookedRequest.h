#pragma once
// The trade request a test books a trade under, as the payment host journals it: the JSON
// fields naming the operator (and a business code), then an eight-byte MAC.
#include <string>

#include "platform/foundation/Json.h"
#include "sim/host/HostJournal.h"

namespace test {

inline int64_t bookedRequest(sim::HostJournal& journal, const std::string& operatorName,
                             const std::string& businessCode = "") {
    platform::Json fields{{"member_no", operatorName}};
    if (!businessCode.empty()) fields["business_code"] = businessCode;
    const std::string text = platform::dumpJson(fields);
    platform::Bytes body(text.begin(), text.end());
    body.insert(body.end(), 8, 0x5A);
    return journal.addMessage({0, "trade", "in", 0, "HW0000000001", "", body});
}

}  // namespace test
