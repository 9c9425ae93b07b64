#pragma once
// The socket library's one log switch (on by default).
#include "platform/foundation/Log.h"

namespace pos {

class SocketLog {
public:
    static const platform::Logger& logger();
    static void setEnabled(bool enabled);
};

}  // namespace pos
