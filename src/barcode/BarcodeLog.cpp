/*
 * Hands out the one shared barcode logger, created on first use.
 */
#include "barcode/BarcodeLog.h"

namespace pos {

platform::Logger& BarcodeLog::debug() {
    static platform::Logger logger("barcode", false);
    return logger;
}

}  // namespace pos
