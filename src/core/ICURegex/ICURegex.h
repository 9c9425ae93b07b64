#pragma once
// Regular-expression matching, lists, replacement and enumeration over ICU, with a
// process-wide cache of compiled patterns and of UTF-16 copies of subject texts.
//
// Subjects, patterns, templates and results are UTF-8 texts; every position and length is
// counted in UTF-16 code units of the subject. Every operation may be called from any
// thread. Failures never throw: the full forms write an error value through `error` (when
// given) and return their empty result (false, a not-found range, std::nullopt, an empty
// list, -1). Misuse errors carry the name of the fault in their domain
// ("NSInvalidArgumentException", "NSRangeException", "NSInternalInconsistencyException",
// "RXICURegexException") and the message as description; pattern and engine errors have
// the domain "RXICURegexErrorDomain" and ICU's status as code.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace pos {

inline constexpr uint64_t RXNotFound = 9223372036854775807ULL;
// A length that stands for the subject's full length.
inline constexpr uint64_t RXFullLength = 18446744073709551615ULL;

struct RXRange {
    uint64_t location = 0;
    uint64_t length = 0;

    bool found() const { return location != RXNotFound; }
    bool operator==(const RXRange&) const = default;
};

inline constexpr RXRange RXWholeRange{0, RXFullLength};
inline constexpr RXRange RXNotFoundRange{RXNotFound, 0};

// ICU's pattern flags, passed on unchanged.
enum RXRegexOptions : uint32_t {
    RXNoOptions = 0,
    RXCaseless = 2,
    RXComments = 4,
    RXMultiline = 8,
    RXDotAll = 32,
    RXUnicodeWordBoundaries = 256,
};

enum RXRegexEnumerationOptions : uint64_t {
    RXEnumerationNoOptions = 0,
    RXEnumerationNoCapturedStrings = 512,
    RXEnumerationReleaseStringReturnedByReplacementBlock = 1024,
    RXEnumerationFastCapturedStrings = 2048,
};

inline constexpr const char* RXICURegexErrorDomain = "RXICURegexErrorDomain";
inline constexpr const char* RXICURegexRegexErrorKey = "RXICURegexRegex";
inline constexpr const char* RXICURegexRegexOptionsErrorKey = "RXICURegexRegexOptions";
inline constexpr const char* RXICURegexErrorCodeErrorKey = "RXICURegexErrorCode";
inline constexpr const char* RXICURegexErrorNameErrorKey = "RXICURegexErrorName";
inline constexpr const char* RXICURegexSubjectStringErrorKey = "RXICURegexSubjectString";
inline constexpr const char* RXICURegexSubjectRangeErrorKey = "RXICURegexSubjectRange";
inline constexpr const char* RXICURegexReplacementStringErrorKey = "RXICURegexReplacementString";
inline constexpr const char* RXICURegexEnumerationOptionsErrorKey = "RXICURegexEnumerationOptions";
inline constexpr const char* RXICURegexLineErrorKey = "RXICURegexLine";
inline constexpr const char* RXICURegexOffsetErrorKey = "RXICURegexOffset";
inline constexpr const char* RXICURegexPreContextErrorKey = "RXICURegexPreContext";
inline constexpr const char* RXICURegexPostContextErrorKey = "RXICURegexPostContext";
inline constexpr const char* RXLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* RXLocalizedFailureReasonKey = "NSLocalizedFailureReason";
// The reason of a misuse error: "*** -[ICURegex <operation>]: <message>".
inline constexpr const char* RXReasonKey = "RXReason";

// The notification that empties the caches.
inline constexpr const char* RXLowMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

using RXError = std::optional<platform::Error>;

class ICURegex {
public:
    // Arguments of an enumeration block: the number of captures passed, their texts and
    // ranges (not found for a group that took no part), and the stop flag.
    using MatchBlock = std::function<void(long captureCount, const std::vector<std::string>& capturedStrings,
                                          const std::vector<RXRange>& capturedRanges, bool* stop)>;
    using ReplacementBlock = std::function<std::string(long captureCount,
                                                       const std::vector<std::string>& capturedStrings,
                                                       const std::vector<RXRange>& capturedRanges, bool* stop)>;
    using KeysAndCaptures = std::vector<std::pair<std::string, int>>;
    using Dictionary = std::map<std::string, std::string>;

    // --- matching (a search: the pattern may match any part of the range) ---
    static bool isMatchedByRegex(std::string_view subject, std::string_view regex);
    static bool isMatchedByRegex(std::string_view subject, std::string_view regex, RXRange range);
    static bool isMatchedByRegex(std::string_view subject, std::string_view regex, uint32_t options, RXRange range,
                                 RXError* error);

    static RXRange rangeOfRegex(std::string_view subject, std::string_view regex, long capture = 0);
    static RXRange rangeOfRegex(std::string_view subject, std::string_view regex, RXRange range);
    static RXRange rangeOfRegex(std::string_view subject, std::string_view regex, uint32_t options, RXRange range,
                                long capture, RXError* error);

    static std::optional<std::string> stringByMatching(std::string_view subject, std::string_view regex,
                                                       long capture = 0);
    static std::optional<std::string> stringByMatching(std::string_view subject, std::string_view regex,
                                                       RXRange range);
    static std::optional<std::string> stringByMatching(std::string_view subject, std::string_view regex,
                                                       uint32_t options, RXRange range, long capture,
                                                       RXError* error);

    // -1 when the pattern does not compile.
    static long captureCountForRegex(std::string_view regex);
    static long captureCountForRegex(std::string_view regex, uint32_t options, RXError* error);
    static bool isRegexValid(std::string_view regex);
    static bool isRegexValid(std::string_view regex, uint32_t options, RXError* error);

    // Forgets every cached reference to the subject.
    static void flushCachedRegexData(std::string_view subject);
    // Empties every cache, as the low-memory warning does.
    static void clearStringCache();
    // The low-memory handler: empties the caches when the lock is free, else tries again
    // 0.1 s later.
    static void lowMemoryWarning();

    // --- lists ---
    // The pieces between matches, each followed by the separator's group texts; empty
    // pieces at the end are dropped unless a tail follows the last separator.
    static std::vector<std::string> componentsSeparatedByRegex(std::string_view subject, std::string_view regex);
    static std::vector<std::string> componentsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                               RXRange range);
    static std::vector<std::string> componentsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                               uint32_t options, RXRange range, RXError* error);

    static std::vector<std::string> componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                             long capture = 0);
    static std::vector<std::string> componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                             RXRange range);
    static std::vector<std::string> componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                             uint32_t options, RXRange range, long capture,
                                                             RXError* error);

    // The first match's text followed by each group's text.
    static std::vector<std::string> captureComponentsMatchedByRegex(std::string_view subject,
                                                                    std::string_view regex);
    static std::vector<std::string> captureComponentsMatchedByRegex(std::string_view subject,
                                                                    std::string_view regex, RXRange range);
    static std::vector<std::string> captureComponentsMatchedByRegex(std::string_view subject,
                                                                    std::string_view regex, uint32_t options,
                                                                    RXRange range, RXError* error);

    static std::vector<std::vector<std::string>> arrayOfCaptureComponentsMatchedByRegex(std::string_view subject,
                                                                                        std::string_view regex);
    static std::vector<std::vector<std::string>> arrayOfCaptureComponentsMatchedByRegex(
        std::string_view subject, std::string_view regex, RXRange range);
    static std::vector<std::vector<std::string>> arrayOfCaptureComponentsMatchedByRegex(
        std::string_view subject, std::string_view regex, uint32_t options, RXRange range, RXError* error);

    // Key to the text of its capture in the first match: at most 62 pairs, in order (pairs
    // past the 62nd are ignored); a capture outside 0..capture count is an error.
    static Dictionary dictionaryByMatchingRegex(std::string_view subject, std::string_view regex,
                                                const KeysAndCaptures& keysAndCaptures);
    static Dictionary dictionaryByMatchingRegex(std::string_view subject, std::string_view regex, RXRange range,
                                                const KeysAndCaptures& keysAndCaptures);
    static Dictionary dictionaryByMatchingRegex(std::string_view subject, std::string_view regex, uint32_t options,
                                                RXRange range, RXError* error,
                                                const KeysAndCaptures& keysAndCaptures);

    static std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::string_view subject,
                                                                      std::string_view regex,
                                                                      const KeysAndCaptures& keysAndCaptures);
    static std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::string_view subject,
                                                                      std::string_view regex, RXRange range,
                                                                      const KeysAndCaptures& keysAndCaptures);
    static std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::string_view subject,
                                                                      std::string_view regex, uint32_t options,
                                                                      RXRange range, RXError* error,
                                                                      const KeysAndCaptures& keysAndCaptures);

    // --- replacement with ICU's template rules ("$1", "\$") ---
    // The range's text with every match replaced; std::nullopt on failure.
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                          std::string_view regex,
                                                                          std::string_view replacement);
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                          std::string_view regex,
                                                                          std::string_view replacement,
                                                                          RXRange range);
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                          std::string_view regex,
                                                                          std::string_view replacement,
                                                                          uint32_t options, RXRange range,
                                                                          RXError* error);
    // In place: the number of replacements, -1 on failure (the subject is then unchanged).
    static long replaceOccurrencesOfRegex(std::string& subject, std::string_view regex,
                                          std::string_view replacement);
    static long replaceOccurrencesOfRegex(std::string& subject, std::string_view regex,
                                          std::string_view replacement, RXRange range);
    static long replaceOccurrencesOfRegex(std::string& subject, std::string_view regex,
                                          std::string_view replacement, uint32_t options, RXRange range,
                                          RXError* error);

    // --- block enumeration (the block runs without the cache lock and may use the facility) ---
    static bool enumerateStringsMatchedByRegex(std::string_view subject, std::string_view regex,
                                               const MatchBlock& block);
    static bool enumerateStringsMatchedByRegex(std::string_view subject, std::string_view regex, uint32_t options,
                                               RXRange range, RXError* error, uint64_t enumerationOptions,
                                               const MatchBlock& block);
    static bool enumerateStringsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                 const MatchBlock& block);
    static bool enumerateStringsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                 uint32_t options, RXRange range, RXError* error,
                                                 uint64_t enumerationOptions, const MatchBlock& block);
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                          std::string_view regex,
                                                                          const ReplacementBlock& block);
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                          std::string_view regex,
                                                                          uint32_t options, RXRange range,
                                                                          RXError* error,
                                                                          uint64_t enumerationOptions,
                                                                          const ReplacementBlock& block);
    static long replaceOccurrencesOfRegex(std::string& subject, std::string_view regex,
                                          const ReplacementBlock& block);
    static long replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, uint32_t options,
                                          RXRange range, RXError* error, uint64_t enumerationOptions,
                                          const ReplacementBlock& block);

    // --- cache inspection, for tests and diagnostics ---
    // Patterns compiled since the process started (a cache hit compiles nothing).
    static uint64_t compileCount();
    // The cache set (0..12) that a pattern with these options falls into.
    static unsigned cacheSetForRegex(std::string_view regex, uint32_t options);
};

}  // namespace pos
