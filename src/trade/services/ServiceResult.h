#pragma once
// What the service trades share when they turn a host answer into a result: the answered
// result with a service's own code table, the approval codes the transfer channel uses, and
// the transfer channel's description carried in "FIELD57Data".
#include <cstdint>
#include <string>

#include "core/ServerCode.h"
#include "core/TradeResult.h"
#include "platform/foundation/Json.h"

namespace pos {

class ServiceResult {
public:
    // The result of an answered service trade: TradeFields' answered result with the issuer
    // fields, the description taken from `table`.
    static TradeResult answered(const platform::Json& request, const platform::Json& reply, const char* typeName,
                                int32_t tradeType, const ServerCode& table);
    // "00", "o0" and "O0" are the transfer channel's approvals.
    static bool transferApproved(const std::string& code);
    // The transfer channel's answer: an approval reads as "00" with the text of "00"; any
    // other code keeps its code and takes its text from "FIELD57Data" ("AB" then the text;
    // anything else there is unreadable, "FF24"), or from the code table when that is empty.
    // The restored "FIELD57Data" is written back into the reply.
    static void describeTransferAnswer(TradeResult& result, platform::Json& reply);
    // The status texts of the query answers' two-digit processing state.
    static std::string statusText(const std::string& status);
};

}  // namespace pos
