#pragma once
// The core library's debug log switch (off unless a developer turns it on).
#include "platform/foundation/Log.h"

namespace pos {

class CoreLog {
public:
    static platform::Logger& debug();
};

}  // namespace pos
