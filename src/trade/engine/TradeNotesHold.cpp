/*
 * Checks for and removes one user-defaults key; its presence alone is the hold, and its value is
 * not read.
 */
#include "trade/engine/TradeNotesHold.h"

#include "platform/foundation/UserDefaults.h"

namespace pos {

bool TradeNotesHold::holds() {
    return platform::UserDefaults::standard().has(platform::UserDefaults::kSetAsideKey);
}

void TradeNotesHold::release() { platform::UserDefaults::standard().remove(platform::UserDefaults::kSetAsideKey); }

}  // namespace pos
