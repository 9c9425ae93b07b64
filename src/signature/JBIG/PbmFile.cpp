#include "signature/JBIG/PbmFile.h"

#include <optional>
#include <string>

#include "platform/foundation/ByteCursor.h"

namespace pos {

namespace {

// The digits up to one of the two stop bytes, which is consumed; null when no stop byte
// comes within kPbmMaxDigits + 1 bytes.
std::optional<std::string> digitsUntil(platform::ByteCursor& in, uint8_t stop, uint8_t otherStop) {
    std::string text;
    while (auto byte = in.u8()) {
        if (*byte == stop || *byte == otherStop) return text;
        if (text.size() == kPbmMaxDigits) return std::nullopt;
        text.push_back(char(*byte));
    }
    return std::nullopt;
}

// Text that is not a number reads as 0.
unsigned long numberOf(const std::string& text) {
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

}  // namespace

int iPbm_ParseHeader(const unsigned char* input, size_t length, unsigned char* magic, unsigned long* width,
                     unsigned long* height, const unsigned char** rows) {
    if (!input || !magic || !width || !height || !rows) return kPbmNotPbm;
    platform::ByteCursor in(std::span<const uint8_t>(input, length));
    auto p = in.u8(), four = in.u8();
    if (!p || !four) return kPbmNotPbm;
    magic[0] = *p;
    magic[1] = *four;
    if (*p != 'P' || *four != '4' || !in.skip(1)) return kPbmNotPbm;
    auto widthText = digitsUntil(in, ' ', '\n');
    auto heightText = widthText ? digitsUntil(in, '\n', '\n') : std::nullopt;
    if (!heightText) return kPbmNotPbm;
    *width = numberOf(*widthText);
    *height = numberOf(*heightText);
    if (*width == 0 || *height == 0) return kPbmZeroSize;
    *rows = input + in.position();
    return kPbmOk;
}

}  // namespace pos
