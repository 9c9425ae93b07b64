#pragma once
// The trade screens' log switch (off unless a developer turns it on).
#include "platform/foundation/Log.h"

namespace pos {

class TradeScreenLog {
public:
    static platform::Logger& log();
};

}  // namespace pos
