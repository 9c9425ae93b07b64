/*
 * Guards and hands out the trace numbers kept in the user defaults. Both take and launchRefusal go
 * through refusal, which only looks; take then increments the stored number, while launchRefusal
 * tries a write of its own.
 */
#include "trade/engine/TraceRule.h"

#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TradeNotesHold.h"

namespace pos {

const char* TraceRule::refusal(int64_t followUps) {
    if (TradeNotesHold::holds()) return AbstractTrade::kCodeNotesLost;
    // The request itself counts as 1, so with one follow-up two free numbers are needed.
    if (!TradeFields::blockHolds(1 + followUps)) return AbstractTrade::kCodeSignInAgain;
    if (!platform::UserDefaults::standard().lookUp(TradeFields::kTraceKey).readable) return AbstractTrade::kCodeNotKept;
    return nullptr;
}

namespace {

// Turned over at each launch: a write that nothing reads, made only to learn that the settings
// take one now.
constexpr const char* kWriteCheckKey = "launchWriteCheck";

bool settingsTakeAWrite() {
    return platform::UserDefaults::standard().update(kWriteCheckKey, [](const std::optional<platform::Json>& stored) {
        // Stored true becomes false; false, a missing value or another type becomes true. The
        // value written thus always differs from the stored one.
        return std::optional<platform::Json>(!(stored && stored->is_boolean() && stored->get<bool>()));
    });
}

}  // namespace

const char* TraceRule::launchRefusal() {
    if (const char* code = refusal(kMostFollowUps)) return code;
    if (!settingsTakeAWrite()) return AbstractTrade::kCodeNotKept;
    return nullptr;
}

TraceRule::Taken TraceRule::take(int64_t followUps) {
    if (const char* code = refusal(followUps)) return {std::nullopt, code};
    // Incremented last, so a refusal above uses up no number.
    const auto trace = platform::UserDefaults::standard().incrementInteger(TradeFields::kTraceKey);
    if (!trace) return {std::nullopt, AbstractTrade::kCodeNotKept};
    return {trace, nullptr};
}

}  // namespace pos
