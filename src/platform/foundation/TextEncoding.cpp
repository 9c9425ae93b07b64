/*
 * Converts text between UTF-8, UTF-16, GB18030 and ISO 8859-1. The GB18030 functions pass through
 * UTF-16, the form ICU's converters work on, and share one strict converter per thread. The others
 * walk the text code point by code point with ICU's macros. Malformed UTF-8 is treated in two
 * ways: decodeUtf8 and what is built on it replace it with U+FFFD, while toLatin1 and isValidUtf8
 * refuse it. Sizes are handed to ICU as int32_t, so a text has to fit that range.
 */
#include "platform/foundation/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A GB18030 converter that stops on the first unmappable or malformed sequence instead
// of substituting, so bad input is reported rather than silently changed.
Converter strictGB18030() {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // ICU calls return at once when the status already holds a failure, so this one check covers
    // both callback settings.
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// The calling thread's strict converter, opened on its first use and reset for each text:
// opening one looks its name up in the alias tables, which costs more than most conversions.
UConverter* threadGB18030() {
    // A converter carries state and must not be used by two threads at once, hence one per thread.
    // A failed opening is kept as null too and is not tried again on that thread.
    thread_local const Converter converter = strictGB18030();
    if (converter) ucnv_reset(converter.get());
    return converter.get();
}

// Decodes UTF-8 to UTF-16, replacing each malformed sequence with U+FFFD.
std::u16string decodeUtf8(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: sequences of one to three bytes give one unit, four bytes give two,
    // and a replacement uses up at least one byte.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Above U+FFFF a character takes a surrogate pair: U+1F600 becomes D83D DE00.
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

}  // namespace

Bytes TextEncoding::toGB18030(std::string_view utf8) {
    const std::u16string utf16 = decodeUtf8(utf8);
    if (utf16.empty()) return {};
    UConverter* converter = threadGB18030();
    if (!converter) return {};
    // GB18030 covers all of Unicode in at most 4 bytes per code point.
    Bytes out(utf16.size() * 4 + 8);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_fromUChars(converter, reinterpret_cast<char*>(out.data()), static_cast<int32_t>(out.size()),
                        utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    // Failure returns empty bytes, the same result as for an empty text.
    if (U_FAILURE(status)) return {};
    // The buffer was sized for the worst case; only the bytes written are kept.
    out.resize(static_cast<size_t>(written));
    return out;
}

// An empty input is a valid empty text, not a failure. The stop callback turns a malformed
// sequence into a failed status, and so into std::nullopt.
std::optional<std::string> TextEncoding::fromGB18030(const Bytes& bytes) {
    if (bytes.empty()) return std::string();
    UConverter* converter = threadGB18030();
    if (!converter) return std::nullopt;
    // Each GB18030 byte gives at most one UTF-16 unit.
    std::u16string utf16(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_toUChars(converter, utf16.data(), static_cast<int32_t>(utf16.size()),
                      reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
    // ICU needs one unit beyond the text for its terminator, which is why the buffer is one larger
    // than the input. Running out of that room is only a warning, which U_FAILURE does not catch.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    utf16.resize(static_cast<size_t>(written));
    return fromUtf16(utf16);
}

std::string TextEncoding::fromLatin1(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            // The top two bits go into the lead byte and the low six into the second: E9 becomes
            // C3 A9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::optional<Bytes> TextEncoding::toLatin1(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    Bytes out;
    out.reserve(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for malformed input, so this line refuses both that and
        // characters such as U+20AC that have no single byte.
        if (c < 0 || c > 0xFF) return std::nullopt;
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

bool TextEncoding::isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT also reports overlong forms, encoded surrogates and values above U+10FFFF as
        // negative.
        if (c < 0) return false;
    }
    return true;
}

std::u16string TextEncoding::toUtf16(std::string_view utf8) { return decodeUtf8(utf8); }

std::string TextEncoding::fromUtf16(std::u16string_view utf16) {
    std::string out;
    // One unit needs at most three bytes; a surrogate pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    const int32_t length = static_cast<int32_t>(utf16.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U16_NEXT(utf16.data(), i, length, c);
        if (U_IS_SURROGATE(c)) c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, c);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return out;
}

size_t TextEncoding::utf16Length(std::string_view utf8) { return decodeUtf8(utf8).size(); }

// For the units 'a', D83D, DE00, 'b', start 2 and length 1 give the whole pair, since the start
// moves back to 1 while the end stays at 3. Start 1 and length 1 give nothing, since the end moves
// back from 2 to 1.
std::string TextEncoding::utf16Substring(std::string_view utf8, size_t start, size_t length) {
    const std::u16string utf16 = decodeUtf8(utf8);
    auto snapBack = [&](size_t index) {
        index = std::min(index, utf16.size());
        if (index > 0 && index < utf16.size() && U16_IS_TRAIL(utf16[index]) && U16_IS_LEAD(utf16[index - 1]))
            --index;
        return index;
    };
    const size_t begin = snapBack(start);
    // The length is cut to what remains before it is added to the start, so a huge length meaning
    // "to the end" cannot overflow the sum.
    const size_t available = utf16.size() - std::min(start, utf16.size());
    const size_t end = snapBack(std::min(start, utf16.size()) + std::min(length, available));
    if (end <= begin) return {};
    return fromUtf16(std::u16string_view(utf16).substr(begin, end - begin));
}

}  // namespace platform
