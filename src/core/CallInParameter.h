#pragma once
// A partner application's call: the trade it asks for and where to send the answer.
#include <string>

namespace pos {

struct CallInParameter {
    std::string appid;         // "appid": the partner's identifier, used as business code
    std::string tradetype;     // "tradetype": "901", "902", "903" or "905"
    std::string tradenum;      // "tradenum": trace number of the trade to void
    std::string systemnum;     // "systemnum": reference number of the trade to void or refund
    std::string orderid;       // "orderid"
    std::string amount;        // "amount": cents
    std::string currenttime;   // "currenttime"
    std::string endtime;       // "endtime"
    std::string tradeOrin;     // "tradeOrin"
    std::string tradeOrinKey;  // "tradeOrinKey"
    std::string arg;           // "arg": echoed in the answer
    std::string callback;      // "x-success": the partner's return URL

    bool operator==(const CallInParameter&) const = default;
};

}  // namespace pos
