/*
 * Turns a reply text back into one byte per character and cuts fields out of those bytes, by
 * position or by separator. The cuts go through a ByteCursor, whose refused steps are passed on as
 * none.
 */
#include "trade/services/PayMessage.h"

#include <algorithm>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

std::optional<PayMessage> PayMessage::read(const std::string& text) {
    auto bytes = platform::TextEncoding::toLatin1(text);
    if (!bytes) return std::nullopt;
    return PayMessage(std::move(*bytes));
}

std::optional<std::string> PayMessage::field(size_t position, size_t count) const {
    platform::ByteCursor cursor(bytes_);
    // With ten bytes, position 8 and count 3 give none, not the two bytes that are left.
    if (!cursor.skip(position)) return std::nullopt;
    const auto taken = cursor.take(count);
    if (!taken) return std::nullopt;
    return platform::TextEncoding::fromLatin1(*taken);
}

std::optional<std::vector<std::string>> PayMessage::split(char separator) const {
    const auto mark = static_cast<uint8_t>(separator);
    if (std::find(bytes_.begin(), bytes_.end(), mark) == bytes_.end()) return std::nullopt;
    std::vector<std::string> fields;
    platform::ByteCursor cursor(bytes_);
    while (true) {
        const auto rest = std::span<const uint8_t>(bytes_).subspan(cursor.position());
        const auto end = std::find(rest.begin(), rest.end(), mark);
        const size_t count = static_cast<size_t>(end - rest.begin());
        const auto taken = cursor.take(count);
        if (!taken) return std::nullopt;
        fields.push_back(platform::TextEncoding::fromLatin1(*taken));
        if (cursor.atEnd()) return fields;
        if (!cursor.skip(1)) return std::nullopt;
        // A separator at the very end closes one more, empty field: "A|" split at "|" gives "A"
        // and "", while "A|B" already returned at the test above.
        if (cursor.atEnd()) {
            fields.emplace_back();
            return fields;
        }
    }
}

}  // namespace pos
