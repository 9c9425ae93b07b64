#pragma once
// Merchant and terminal identity to store in the reader.
#include <optional>
#include <string>

namespace pos {

struct KLC_TerminalInfo {
    std::optional<std::string> merchantNO;    // ASCII
    std::optional<std::string> merchantName;  // GB18030
    std::optional<std::string> terminalNO;    // ASCII
};

}  // namespace pos
