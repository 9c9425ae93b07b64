#pragma once
// The error values of the regular-expression facility: misuse faults, compile errors and
// engine failures, with the user information that names the pattern, subject and position.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/parseerr.h>
#include <unicode/utypes.h>

#include "core/ICURegex/ICURegex.h"

namespace pos::rx {

// What an operation was doing, for the user information of its errors.
struct OperationInfo {
    const char* selector = "";
    std::string_view regex;
    uint32_t options = 0;
    std::optional<std::string_view> subject;
    std::optional<RXRange> range;
    std::optional<std::string_view> replacement;
    std::optional<uint64_t> enumerationOptions;
};

// A misuse found while the cache lock was held, reported after it is released.
struct Fault {
    const char* name;  // "NSInvalidArgumentException", "NSRangeException", ...
    std::string message;
};

inline constexpr const char* kInvalidArgument = "NSInvalidArgumentException";
inline constexpr const char* kRange = "NSRangeException";
inline constexpr const char* kInternalInconsistency = "NSInternalInconsistencyException";
inline constexpr const char* kICUException = "RXICURegexException";

class RegexErrors {
public:
    // The error of a misuse fault: domain the fault's name, description its message, and
    // the reason "*** -[ICURegex <selector>]: <message>".
    static platform::Error misuse(const Fault& fault, const OperationInfo& info);
    // ICU failed during an operation after the pattern compiled.
    static platform::Error engineFailure(UErrorCode status, const OperationInfo& info);
    // The pattern did not compile.
    static platform::Error compileError(UErrorCode status, const UParseError& parseError, const OperationInfo& info);
    // Domain "RXICURegexErrorDomain" with the given description (set-up and enumeration failures).
    static platform::Error unexpected(UErrorCode status, const char* description, const OperationInfo& info);
};

}  // namespace pos::rx
