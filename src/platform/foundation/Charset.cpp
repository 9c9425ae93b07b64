#include "platform/foundation/Charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/foundation/TextEncoding.h"

namespace platform {

namespace {

struct CharsetConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using CharsetConverter = std::unique_ptr<UConverter, CharsetConverterCloser>;

// Names come from answers: ICU reads a name holding a path separator as a file to load and
// one holding a comma as options, so only plain names reach it.
bool plainName(std::string_view name) {
    if (name.empty() || name.size() > UCNV_MAX_CONVERTER_NAME_LENGTH - 1) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':' || c == '+';
    });
}

// A converter that stops at the first malformed or unmappable sequence instead of substituting.
CharsetConverter strictConverter(std::string_view charset) {
    if (!plainName(charset)) return nullptr;
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    CharsetConverter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

}  // namespace

std::optional<std::string> Charset::converterName(std::string_view charset) {
    const CharsetConverter converter = strictConverter(charset);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || !name) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> Charset::decode(std::span<const uint8_t> bytes, std::string_view charset) {
    const CharsetConverter converter = strictConverter(charset);
    if (!converter || bytes.size() > INT32_MAX / 2) return std::nullopt;
    if (bytes.empty()) return std::string();
    const auto* source = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // Measured first: how many UTF-16 units a byte makes depends on the set.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = ucnv_toUChars(converter.get(), nullptr, 0, source, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string text(static_cast<size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    ucnv_toUChars(converter.get(), text.data(), units, source, length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return TextEncoding::fromUtf16(text);
}

}  // namespace platform
