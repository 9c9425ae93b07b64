#pragma once
// The texts of the codes that end a failed trade: reader status codes ("<8E31>"), link
// codes ("20", "10002") and the app error codes "FF00".."FF43" and "FFFF".
#include <string>
#include <string_view>

namespace pos {

class TradeError {
public:
    // Looks the upper-cased code up; a code without an entry (or with an empty one) gives
    // "未定义错误码[<code as passed>]". Thread-safe.
    static std::string getTradeErrorDesc(std::string_view code);
};

}  // namespace pos
