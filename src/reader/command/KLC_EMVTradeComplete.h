#pragma once
// The host's answer for the end of an EMV trade; a field absent or "" is not sent.
#include <optional>
#include <string>

namespace pos {

struct KLC_EMVTradeComplete {
    std::optional<std::string> responseCode;  // hex text
    std::optional<std::string> authCode;      // hex text
    std::optional<std::string> cardIden;      // hex text
    std::optional<std::string> script71;      // hex text
    std::optional<std::string> script72;      // hex text
};

}  // namespace pos
