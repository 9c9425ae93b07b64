#pragma once
// The application shell's log switch (off unless a developer turns it on).
#include "platform/foundation/Log.h"

namespace pos {

class AppLog {
public:
    static platform::Logger& log();
};

}  // namespace pos
