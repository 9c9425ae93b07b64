#pragma once
// The partner calls this app has taken, with the answer each got, kept in a private file so
// that a call opened again (a partner retrying after losing the answer, or a copied URL)
// gets the first answer back instead of running its trade a second time, across restarts.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "app/PartnerCallIn.h"
#include "core/CallInParameter.h"
#include "core/CallOutParameter.h"

namespace pos {

class ServedPartnerCalls {
public:
    // A call is kept for as long as it could be taken again (PartnerCallIn::lastTaken), as a
    // digest of all its values with the answer's own values (never the call's argument, which
    // the same call brings again), so what a call carries cannot push another out. No call is
    // forgotten before its time is over: once kKept calls are kept, new ones are not taken.
    static constexpr size_t kKept = 10000;
    // The most one call may carry, all its values together.
    static constexpr size_t kLargestCall = PartnerCallIn::kLargestCall;
    // The most a kept answer's values may take, percent-encoded; a larger answer is not kept
    // and its call stays kept as taken.
    static constexpr size_t kLargestAnswer = 2048;
    static constexpr const char* kFileName = "ServedPartnerCalls.json";

    struct Entry {
        // Empty while the call is taken and not yet answered.
        std::string answerURL;
    };

    // `kept` is the count at which new calls are refused; the app keeps kKept.
    explicit ServedPartnerCalls(std::filesystem::path file, size_t kept = kKept);
    // The file in the app's documents folder.
    static ServedPartnerCalls standard();

    // Whether the call is small enough to be taken and kept.
    static bool fits(const CallInParameter& call) { return PartnerCallIn::sizeOf(call) <= kLargestCall; }

    // The answer URL is the one the call got: its answer sent again to its own address with
    // its own argument.
    std::optional<Entry> find(const CallInParameter& call) const;
    // Kept before the call's trade may start; false when the file could not be written, the
    // call does not fit, its currenttime is not a time, or the bound's count of other calls
    // is kept (full).
    [[nodiscard]] bool taken(const CallInParameter& call);
    // Whether the bound's count of calls whose time is not over is kept.
    bool full() const;
    // False also for an answer whose values exceed kLargestAnswer: the call stays kept as taken.
    [[nodiscard]] bool answered(const CallInParameter& call, const CallOutParameter& answer);

private:
    // A digest of every field of the call, so two URLs asking the same thing are one call.
    static std::string identity(const CallInParameter& call);
    [[nodiscard]] bool put(const CallInParameter& call, const std::optional<CallOutParameter>& answer);

    std::filesystem::path file_;
    size_t kept_;
};

}  // namespace pos
