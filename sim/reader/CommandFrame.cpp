/*
 * Splits raw bytes into a command's header and body, checking the length first.
 */
#include "sim/reader/CommandFrame.h"

namespace sim {

std::optional<CommandFrame> CommandFrame::parse(const platform::Bytes& bytes) {
    if (bytes.size() < 7) return std::nullopt;
    const size_t lc = (static_cast<size_t>(bytes[4]) << 8) | bytes[5];
    // The length is big-endian: 01 00 means a 256-byte body, so 263 bytes in all.
    if (bytes.size() != 7 + lc) return std::nullopt;
    CommandFrame frame;
    frame.cla = bytes[0];
    frame.ins = bytes[1];
    frame.p1 = bytes[2];
    frame.p2 = bytes[3];
    frame.body.assign(bytes.begin() + 6, bytes.begin() + 6 + static_cast<long>(lc));
    return frame;
}

}  // namespace sim
