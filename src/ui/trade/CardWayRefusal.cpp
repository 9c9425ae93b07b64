/*
 * Recognises two failure codes of a trade and shows the result's own description as a prompt.
 */
#include "ui/trade/CardWayRefusal.h"

#include "trade/engine/AbstractTrade.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

bool CardWayRefusal::refused(const TradeResult& result) {
    // A result without a code is compared as empty text.
    const std::string code = result.returnCode.value_or("");
    return code == AbstractTrade::kCodeChipNotSupported || code == AbstractTrade::kCodeCardWayRefused;
}

void CardWayRefusal::tell(const TradeResult& result) {
    ProgressOverlayCustom::promptTitle("", result.resultDescription.value_or(""));
}

}  // namespace pos
