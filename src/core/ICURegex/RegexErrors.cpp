/*
 * Turns misuse faults and ICU status codes into platform::Error values. The three builders for ICU
 * statuses start from withInfo, which records the pattern, the status and whichever optional
 * details the operation supplied, and then add their own description and reason. Misuse has no ICU
 * status, so it carries only the fault's name, message and reason. The texts are copied into the
 * error, which can therefore outlive the views in OperationInfo.
 */
#include "core/ICURegex/RegexErrors.h"

#include <cstdio>

#include <unicode/utypes.h>

#include "platform/foundation/TextEncoding.h"

namespace pos::rx {

namespace {

// The error dictionary holds at most this many entries.
constexpr size_t kMaxUserInfoEntries = 62;

std::string rangeText(const RXRange& range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

// Once 62 entries are present the value is silently dropped, even for a key that already exists.
// The builders here add at most 14 through put, so the order of calls does not yet decide what is
// lost.
void put(platform::Error& error, const std::string& key, std::string value) {
    if (error.userInfo.size() < kMaxUserInfoEntries) error.userInfo[key] = std::move(value);
}

platform::Error withInfo(const char* domain, long code, UErrorCode status, const OperationInfo& info) {
    platform::Error error;
    error.domain = domain;
    error.code = code;
    // A view with null data is reported differently from an empty pattern, which gives an empty
    // string.
    put(error, RXICURegexRegexErrorKey, info.regex.data() == nullptr ? "<NULL regex>" : std::string(info.regex));
    put(error, RXICURegexRegexOptionsErrorKey, std::to_string(info.options));
    put(error, RXICURegexErrorCodeErrorKey, std::to_string(static_cast<int>(status)));
    put(error, RXICURegexErrorNameErrorKey, u_errorName(status));
    if (info.subject) put(error, RXICURegexSubjectStringErrorKey, std::string(*info.subject));
    if (info.range) put(error, RXICURegexSubjectRangeErrorKey, rangeText(*info.range));
    if (info.replacement) put(error, RXICURegexReplacementStringErrorKey, std::string(*info.replacement));
    if (info.enumerationOptions) {
        put(error, RXICURegexEnumerationOptionsErrorKey, std::to_string(*info.enumerationOptions));
    }
    return error;
}

// Reads up to the first zero unit, so the context must be terminated, as ICU's UParseError arrays
// are.
std::string contextText(const UChar* context) {
    std::u16string_view units(reinterpret_cast<const char16_t*>(context));
    return platform::TextEncoding::fromUtf16(units);
}

}  // namespace

// The selector is appended as a C string and must not be null; its default is the empty string.
platform::Error RegexErrors::misuse(const Fault& fault, const OperationInfo& info) {
    platform::Error error;
    error.domain = fault.name;
    error.description = fault.message;
    error.userInfo[RXReasonKey] = std::string("*** -[ICURegex ") + info.selector + "]: " + fault.message;
    return error;
}

platform::Error RegexErrors::engineFailure(UErrorCode status, const OperationInfo& info) {
    platform::Error error = withInfo(kICUException, status, status, info);
    // snprintf cuts a longer message to fit. U_MEMORY_ALLOCATION_ERROR, status 7, gives "ICU
    // regular expression error #7, U_MEMORY_ALLOCATION_ERROR."
    char message[160];
    std::snprintf(message, sizeof message, "ICU regular expression error #%d, %s.", static_cast<int>(status),
                  u_errorName(status));
    error.description = message;
    error.userInfo[RXReasonKey] = std::string("*** -[ICURegex ") + info.selector + "]: " + message;
    return error;
}

platform::Error RegexErrors::compileError(UErrorCode status, const UParseError& parseError,
                                          const OperationInfo& info) {
    platform::Error error = withInfo(RXICURegexErrorDomain, status, status, info);
    error.description = "There was an error compiling the regular expression.";
    put(error, RXLocalizedDescriptionKey, error.description);
    std::string name = u_errorName(status);
    if (parseError.offset >= 0) {
        std::string before = contextText(parseError.preContext);
        std::string after = contextText(parseError.postContext);
        put(error, RXICURegexLineErrorKey, std::to_string(parseError.line));
        put(error, RXICURegexOffsetErrorKey, std::to_string(parseError.offset));
        put(error, RXICURegexPreContextErrorKey, before);
        put(error, RXICURegexPostContextErrorKey, after);
        put(error, RXLocalizedFailureReasonKey,
            "The error " + name + " occurred at line " + std::to_string(parseError.line) + ", column " +
                std::to_string(parseError.offset) + ": " + before + "<<HERE>>" + after);
    } else {
        put(error, RXLocalizedFailureReasonKey, "The error " + name + " occurred.");
    }
    return error;
}

// Shares its domain with compile errors, but has no position entries; the code and the description
// tell the two apart.
platform::Error RegexErrors::unexpected(UErrorCode status, const char* description, const OperationInfo& info) {
    platform::Error error = withInfo(RXICURegexErrorDomain, status, status, info);
    error.description = description;
    put(error, RXLocalizedDescriptionKey, description);
    put(error, RXLocalizedFailureReasonKey, std::string("The error ") + u_errorName(status) + " occurred.");
    return error;
}

}  // namespace pos::rx
