/*
 * Gives callers one shared signature logger, built on first use.
 */
#include "signature/JBIG/SignatureLog.h"

namespace pos {

platform::Logger& SignatureLog::debug() {
    static platform::Logger logger("signature", false);
    return logger;
}

}  // namespace pos
