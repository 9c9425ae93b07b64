// The regular-expression facility against raw ICU on the validators' workload: 100,000
// card-number checks. Prints the facility's time as a ratio of compiling the pattern for
// every check (what the cache saves) and of one pattern compiled once (the floor).
#include <unicode/uregex.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/ICURegex/ICURegex.h"
#include "platform/foundation/TextEncoding.h"

namespace {

constexpr int kChecks = 100000;
// The anchors make a find cover the whole subject: 16 digits match, but the same digits followed
// by an x do not.
const char* kPattern = R"(^\d{12,19}$)";

double secondsFor(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> subjects() {
    std::vector<std::string> texts;
    // The sum stays at 16 digits up to the last i (99,999 adds 791,892,081). Each i divisible by 3
    // gets the x, so 33,334 subjects fail and 66,666 match.
    for (int i = 0; i < kChecks; ++i) texts.push_back(std::to_string(6222020000000000LL + i * 7919LL) + (i % 3 ? "" : "x"));
    return texts;
}

// ICU keeps a pointer to the subject instead of copying it, so the string must outlive the find. A
// failed status from setText makes the find return false, which counts as no match.
bool rawMatch(URegularExpression* regex, const std::u16string& subject) {
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, subject.data(), static_cast<int32_t>(subject.size()), &status);
    return uregex_find(regex, 0, &status) != 0;
}

}  // namespace

int main() {
    const auto texts = subjects();
    const std::u16string pattern = platform::TextEncoding::toUtf16(kPattern);
    long facilityHits = 0, compileHits = 0, onceHits = 0;

    double facility = secondsFor([&] {
        for (const auto& text : texts) facilityHits += pos::ICURegex::isMatchedByRegex(text, kPattern);
    });
    double compileEach = secondsFor([&] {
        for (const auto& text : texts) {
            UErrorCode status = U_ZERO_ERROR;
            URegularExpression* regex = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
            // The temporary UTF-16 string lives until this full expression ends, after the find.
            // Its conversion is part of the timed work, while the pattern's is not.
            compileHits += rawMatch(regex, platform::TextEncoding::toUtf16(text));
            uregex_close(regex);
        }
    });
    double compileOnce = secondsFor([&] {
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* regex = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
        // Setting the text resets the one compiled pattern, so no match state carries over between
        // subjects.
        for (const auto& text : texts) onceHits += rawMatch(regex, platform::TextEncoding::toUtf16(text));
        uregex_close(regex);
    });

    std::printf("matches: facility %ld, compile each %ld, compile once %ld\n", facilityHits, compileHits, onceHits);
    // Below 1 the facility was faster: 0.2 s against 1.0 s prints 0.20.
    std::printf("facility / compile each time: %.2f\n", facility / compileEach);
    std::printf("facility / compiled once:     %.2f\n", facility / compileOnce);
    // The exit status reflects only whether the three totals agree, not the timings.
    return facilityHits == compileHits && compileHits == onceHits ? 0 : 1;
}
