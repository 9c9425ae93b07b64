#pragma once
// The reader command table: for each command number 0 to 44, the builder that frames it
// from the queued arguments and the parser that turns its answer into the success result.
#include <optional>

#include "platform/foundation/Bytes.h"
#include "reader/command/CmdObject.h"

namespace pos {

class KLCommandTable {
public:
    static constexpr int32_t kLastCommand = 44;

    // The bytes to send for the command, or std::nullopt when it cannot be framed (an
    // unknown number, a body too long for its length field, nothing to send).
    [[nodiscard]] static std::optional<platform::Bytes> build(const CmdObject& command);
    // Parses the answer data for the command and calls its success callback with the
    // result; false when the number is unknown or the callback is missing or of another kind.
    [[nodiscard]] static bool deliver(const CmdObject& command, const platform::Bytes& data);
    // A time-out argument as the one byte a builder takes: 0 to 255, larger values capped.
    static uint8_t timeoutByte(int64_t seconds);
};

}  // namespace pos
