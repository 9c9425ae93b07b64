#include "trade/engine/TraceRule.h"

#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TradeNotesHold.h"

namespace pos {

TraceRule::Taken TraceRule::take() {
    if (TradeNotesHold::holds()) return {std::nullopt, AbstractTrade::kCodeNotesLost};
    if (TradeFields::tracesUsedUp()) return {std::nullopt, AbstractTrade::kCodeSignInAgain};
    const auto trace = platform::UserDefaults::standard().incrementInteger(TradeFields::kTraceKey);
    if (!trace) return {std::nullopt, AbstractTrade::kCodeNotKept};
    return {trace, nullptr};
}

}  // namespace pos
