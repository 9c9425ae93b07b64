#pragma once
// A trade refused the card (presented in a way the trade does not take, or a chip it cannot
// take): the screen that started it keeps what the operator typed and says which ways to use.
#include "core/TradeResult.h"

namespace pos {

class CardWayRefusal {
public:
    // The failed result is such a refusal.
    static bool refused(const TradeResult& result);
    // Shows the refusal's words, which name the ways the trade takes, over the screen.
    static void tell(const TradeResult& result);
};

}  // namespace pos
