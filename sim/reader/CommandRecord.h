#pragma once
// One command as the emulated reader took it: header, body, the body's TLV items, the fault
// it met and the answer it got. The reader keeps one per command frame, in order.
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"
#include "sim/reader/CommandFault.h"

namespace sim {

struct CommandRecord {
    int number = 0;  // 1 for the first command frame the reader took
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    platform::Bytes body;
    // The body's items by upper-case hexadecimal tag ("FF19", "9F02"); empty for a raw body.
    std::map<std::string, platform::Bytes> items;
    std::optional<CommandFault> fault;
    // Data and status word as sent; absent while the command waits or when it was never answered.
    std::optional<platform::Bytes> answer;

    std::optional<platform::Bytes> item(std::string_view tag) const {
        std::string key;
        for (char c : tag) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto found = items.find(key);
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace sim
