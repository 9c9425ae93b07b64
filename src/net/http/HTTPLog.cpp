/*
 * Builds one logger on the first call, which all callers then share.
 */
#include "net/http/HTTPLog.h"

namespace pos {

platform::Logger& httpLog() {
    static platform::Logger logger("http", false);
    return logger;
}

}  // namespace pos
