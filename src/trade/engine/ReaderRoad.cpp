/*
 * Checks the sign-in before the trace rule, so a launch refusal is told only to a signed-in road.
 */
#include "trade/engine/ReaderRoad.h"

#include "core/GlobleData.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TraceRule.h"
#include "trade/engine/TradeFields.h"

namespace pos {

std::optional<std::string> ReaderRoad::signInRefusal() {
    if (!GlobleData::sharedInstance()->signedIn()) {
        // The trace key serves as a probe: only its readability counts here, not its value.
        if (!platform::UserDefaults::standard().lookUp(TradeFields::kTraceKey).readable)
            return std::string(AbstractTrade::kCodeNotKept);
        return std::string(AbstractTrade::kCodeSignInAgain);
    }
    if (const char* code = TraceRule::launchRefusal()) return std::string(code);
    return std::nullopt;
}

}  // namespace pos
