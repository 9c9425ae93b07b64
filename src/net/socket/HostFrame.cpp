#include "net/socket/HostFrame.h"

namespace pos {

std::optional<platform::Bytes> HostFrame::encode(const platform::Bytes& body) {
    if (body.size() > kMaxBodyLength) return std::nullopt;
    platform::Bytes frame;
    frame.reserve(kHeaderLength + body.size());
    frame.push_back(static_cast<uint8_t>(body.size() >> 8));
    frame.push_back(static_cast<uint8_t>(body.size() & 0xFF));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::optional<size_t> HostFrame::bodyLength(const platform::Bytes& header) {
    if (header.size() != kHeaderLength) return std::nullopt;
    return static_cast<size_t>(header[0]) << 8 | header[1];
}

}  // namespace pos
