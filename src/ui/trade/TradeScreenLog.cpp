/*
 * Hands the trade screens one shared logger, built on first use.
 */
#include "ui/trade/TradeScreenLog.h"

namespace pos {

platform::Logger& TradeScreenLog::log() {
    static platform::Logger logger("screens", false);
    return logger;
}

}  // namespace pos
