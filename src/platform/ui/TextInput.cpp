/*
 * Converts UTF-8 text to UTF-16 wherever a position matters, because ranges count UTF-16 units,
 * and filters or masks typed text.
 */
#include "platform/ui/TextInput.h"

#include "platform/foundation/TextEncoding.h"

namespace platform {

std::string TextInput::replace(const std::string& text, TextRange range, const std::string& replacement) {
    std::u16string units = TextEncoding::toUtf16(text);
    // The start is clamped first so that the subtraction below cannot wrap around: on "hello", {3,
    // 10} becomes start 3, length 2, and a location past the end appends.
    size_t start = std::min(range.location, units.size());
    size_t length = std::min(range.length, units.size() - start);
    units.replace(start, length, TextEncoding::toUtf16(replacement));
    return TextEncoding::fromUtf16(units);
}

TextRange TextInput::lastCharacterRange(const std::string& text) {
    std::u16string units = TextEncoding::toUtf16(text);
    if (units.empty()) return {0, 0};
    size_t n = units.size();
    // A high surrogate followed by a low one is one character: a letter plus such a pair is three
    // units and gives {1, 2}.
    bool pair = n >= 2 && units[n - 1] >= 0xDC00 && units[n - 1] <= 0xDFFF && units[n - 2] >= 0xD800 && units[n - 2] <= 0xDBFF;
    return pair ? TextRange{n - 2, 2} : TextRange{n - 1, 1};
}

std::string TextInput::masked(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < TextEncoding::utf16Length(text); ++i) out += "•";
    return out;
}

std::string TextInput::keyableOn(KeyboardType keyboard, const std::string& typed) {
    std::string keys;
    switch (keyboard) {
    case KeyboardType::NumberPad: keys = "0123456789"; break;
    case KeyboardType::DecimalPad: keys = "0123456789."; break;
    case KeyboardType::PhonePad: keys = "0123456789+*#"; break;
    default: return typed;
    }
    std::string kept;
    // Comparing bytes is enough: the keys are ASCII, which no byte of a longer UTF-8 character
    // equals. "1a.5" gives "1.5" on the decimal pad.
    for (char c : typed)
        if (keys.find(c) != std::string::npos) kept += c;
    return kept;
}

}  // namespace platform
