#pragma once
// The partner calls this app has taken, with the answer each got, kept in a private store so
// that a call opened again (a partner retrying after losing the answer, or a copied URL)
// gets the first answer back instead of running its trade a second time, across restarts.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/PartnerCallIn.h"
#include "app/ServedCallStore.h"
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
    // The store, and the file in which earlier releases kept their calls (moved into the store).
    static constexpr const char* kFileName = ServedCallFolder::kStoreName;
    static constexpr const char* kEarlierFileName = ServedCallFolder::kEarlierName;

    struct Entry {
        // Empty while the call is taken and not yet answered.
        std::string answerURL;
    };
    struct Lookup {
        // The call was taken before.
        std::optional<Entry> served;
        // The memory could not be read: the call cannot be proven new.
        bool unreadable = false;
        // With unreadable: only for now (another program holds the store, a read failed), so
        // the partner may try again; nothing was kept aside.
        bool busy = false;
    };
    enum class Taking {
        taken,
        // The bound's count of other calls is kept.
        full,
        // The call may have been taken in a memory that was found damaged, or no memory can
        // be read: it cannot be proven new.
        unproven,
        // Not kept (the store could not be written or read just now, the call does not fit or
        // its currenttime is not a time).
        notKept,
    };

    // The store in `folder`; `kept` is the count at which new calls are refused (the app
    // keeps kKept). Nothing is read until the first call. A store held by another connection
    // is waited for up to `busyBound`.
    explicit ServedPartnerCalls(const std::filesystem::path& folder, size_t kept = kKept,
                                std::chrono::milliseconds busyBound = ServedCallStore::kBusyBound);
    // The memory in the app's documents folder.
    static std::shared_ptr<ServedPartnerCalls> standard();

    // Whether the call is small enough to be taken and kept.
    static bool fits(const CallInParameter& call) { return PartnerCallIn::sizeOf(call) <= kLargestCall; }

    // The answer URL is the one the call got: its answer sent again to its own address with
    // its own argument.
    [[nodiscard]] Lookup find(const CallInParameter& call);
    // Kept before the call's trade may start; with `untilTradeStarts`, the answer the call
    // gets when it is opened again before its trade has started (the app ended during its
    // log-in): nothing was done.
    [[nodiscard]] Taking take(const CallInParameter& call,
                              const std::optional<CallOutParameter>& untilTradeStarts = std::nullopt);
    // The call's trade is about to start: from here on, opened again, the call is unanswered
    // (its outcome unclear) until its answer is kept. False when that cannot be kept, and then
    // the trade must not start.
    [[nodiscard]] bool tradeStarts(const CallInParameter& call);
    // False also for an answer whose values exceed kLargestAnswer: the call stays kept as taken.
    [[nodiscard]] bool answered(const CallInParameter& call, const CallOutParameter& answer);

private:
    // A digest of every field of the call, so two URLs asking the same thing are one call.
    static std::string identity(const CallInParameter& call);
    [[nodiscard]] Taking put(const CallInParameter& call, const std::optional<CallOutParameter>& answer, bool taking);
    // Whether the call's time is up to the moment before which a damaged memory may have taken it.
    bool mayHaveBeenTaken(const CallInParameter& call) const;

    ServedCallStore store_;
    size_t kept_;
};

}  // namespace pos
