#include "net/http/HTTPLog.h"

namespace pos {

platform::Logger& httpLog() {
    static platform::Logger logger("http");
    return logger;
}

}  // namespace pos
