#include "trade/engine/TraceRule.h"

#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TradeNotesHold.h"

namespace pos {

namespace {

// Whether the last sign-in's block holds `count` more traces after the stored one (any number
// without a block).
bool blockHolds(int64_t count) {
    const auto& defaults = platform::UserDefaults::standard();
    if (!defaults.has(TradeFields::kTraceEndKey)) return true;
    return defaults.integer(TradeFields::kTraceEndKey) - defaults.integer(TradeFields::kTraceKey) >= count;
}

}  // namespace

const char* TraceRule::refusal(int64_t followUps) {
    if (TradeNotesHold::holds()) return AbstractTrade::kCodeNotesLost;
    if (!blockHolds(1 + followUps)) return AbstractTrade::kCodeSignInAgain;
    if (!platform::UserDefaults::standard().lookUp(TradeFields::kTraceKey).readable) return AbstractTrade::kCodeNotKept;
    return nullptr;
}

TraceRule::Taken TraceRule::take(int64_t followUps) {
    if (const char* code = refusal(followUps)) return {std::nullopt, code};
    const auto trace = platform::UserDefaults::standard().incrementInteger(TradeFields::kTraceKey);
    if (!trace) return {std::nullopt, AbstractTrade::kCodeNotKept};
    return {trace, nullptr};
}

}  // namespace pos
