#pragma once
// The socket library's one log switch (off by default). Host frames are logged by type and
// length only: their bodies hold card data and keys.
#include <cstddef>

#include "platform/foundation/Log.h"

namespace pos {

class SocketLog {
public:
    static const platform::Logger& logger();
    static void setEnabled(bool enabled);
    // Logs "<prefix><type> frame, <n> bytes": what a log line may say about a frame, never
    // its bytes. Nothing is formatted while the log is off.
    static void logFrame(const char* prefix, const char* type, size_t length);
};

}  // namespace pos
