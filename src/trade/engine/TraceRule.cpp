#include "trade/engine/TraceRule.h"

#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TradeNotesHold.h"

namespace pos {

const char* TraceRule::refusal() {
    if (TradeNotesHold::holds()) return AbstractTrade::kCodeNotesLost;
    if (TradeFields::tracesUsedUp()) return AbstractTrade::kCodeSignInAgain;
    if (!platform::UserDefaults::standard().lookUp(TradeFields::kTraceKey).readable) return AbstractTrade::kCodeNotKept;
    return nullptr;
}

TraceRule::Taken TraceRule::take() {
    if (const char* code = refusal()) return {std::nullopt, code};
    const auto trace = platform::UserDefaults::standard().incrementInteger(TradeFields::kTraceKey);
    if (!trace) return {std::nullopt, AbstractTrade::kCodeNotKept};
    return {trace, nullptr};
}

}  // namespace pos
