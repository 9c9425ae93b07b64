/*
 * Builds the shell's one logger on first use and shares it.
 */
#include "app/AppLog.h"

namespace pos {

platform::Logger& AppLog::log() {
    static platform::Logger logger("app", false);
    return logger;
}

}  // namespace pos
