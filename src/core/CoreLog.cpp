/*
 * One shared logger, created switched off at the first call.
 */
#include "core/CoreLog.h"

namespace pos {

platform::Logger& CoreLog::debug() {
    static platform::Logger logger("core", false);
    return logger;
}

}  // namespace pos
