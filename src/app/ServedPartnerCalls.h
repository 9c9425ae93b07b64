#pragma once
// The partner calls this app has taken, with the answer each got, kept in a private file so
// that a call opened again (a partner retrying after losing the answer, or a copied URL)
// gets the first answer back instead of running its trade a second time, across restarts.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/CallInParameter.h"

namespace pos {

class ServedPartnerCalls {
public:
    // The most recent calls kept; older ones are forgotten first.
    static constexpr size_t kKept = 300;
    // The most one call may carry, all its values together. A kept answer is the call's
    // address followed by the answer fields and the call's argument, each percent-encoded (at
    // most three bytes for one), so it stays within kLargestAnswer.
    static constexpr size_t kLargestCall = 4096;
    static constexpr size_t kLargestAnswer = 4 * kLargestCall;
    // The file is read on every call: beyond this many bytes the oldest calls are forgotten
    // even when fewer than kKept are kept.
    static constexpr size_t kLargestFile = 256 * 1024;
    static constexpr const char* kFileName = "ServedPartnerCalls.json";

    struct Entry {
        // Empty while the call is taken and not yet answered.
        std::string answerURL;
    };

    explicit ServedPartnerCalls(std::filesystem::path file);
    // The file in the app's documents folder.
    static ServedPartnerCalls standard();

    // The bytes of all the call's values together.
    static size_t sizeOf(const CallInParameter& call);
    // Whether the call is small enough to be taken and kept.
    static bool fits(const CallInParameter& call) { return sizeOf(call) <= kLargestCall; }

    std::optional<Entry> find(const CallInParameter& call) const;
    // Kept before the call's trade may start; false when the file could not be written or the
    // call does not fit.
    [[nodiscard]] bool taken(const CallInParameter& call);
    // False also for an answer longer than kLargestAnswer: the call stays kept as taken.
    [[nodiscard]] bool answered(const CallInParameter& call, const std::string& answerURL);

private:
    // Every field of the call, so two URLs asking the same thing are one call.
    static std::string identity(const CallInParameter& call);
    [[nodiscard]] bool put(const CallInParameter& call, const std::string& answerURL);

    std::filesystem::path file_;
};

}  // namespace pos
