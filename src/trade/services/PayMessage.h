#pragma once
// The host's "pay_msg" of the service queries: a text whose fields sit at fixed character
// positions, or are separated by one character. The text came one character per byte, so
// its characters are read as bytes through the cursor; a field past the end is absent.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace pos {

class PayMessage {
public:
    // None when the text holds a character that did not come as one byte.
    [[nodiscard]] static std::optional<PayMessage> read(const std::string& text);

    size_t length() const { return bytes_.size(); }
    // The `length` characters from `position` (counted from 0); none when they run past the end.
    [[nodiscard]] std::optional<std::string> field(size_t position, size_t length) const;
    // The fields between separators; none when the separator does not occur.
    [[nodiscard]] std::optional<std::vector<std::string>> split(char separator) const;

private:
    explicit PayMessage(platform::Bytes bytes) : bytes_(std::move(bytes)) {}
    platform::Bytes bytes_;
};

}  // namespace pos
