#pragma once
// The socket library's one log switch (off by default). Host frames are logged by type and
// length only: their bodies hold card data and keys.
#include <cstddef>
#include <string>

#include "platform/foundation/Log.h"

namespace pos {

class SocketLog {
public:
    static const platform::Logger& logger();
    static void setEnabled(bool enabled);
    // "<type> frame, <n> bytes": what a log line may say about a frame.
    static std::string frameSummary(const char* type, size_t length);
};

}  // namespace pos
