#include "reader/bluetooth/CompactLinkFrame.h"

namespace pos {

using platform::Bytes;

Bytes CompactLinkFrame::build(uint16_t number, const Bytes* body) {
    const size_t length = body ? body->size() : 0;
    if (length > 0xFFFF) return {};
    Bytes frame;
    frame.reserve(length + kOverhead);
    frame.push_back(kStart);
    frame.push_back(static_cast<uint8_t>(number >> 8));
    frame.push_back(static_cast<uint8_t>(number));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
    if (body) frame.insert(frame.end(), body->begin(), body->end());
    frame.push_back(kEnd);
    uint8_t check = 0;
    for (uint8_t byte : frame) check ^= byte;
    frame.push_back(check);
    return frame;
}

std::optional<Bytes> CompactLinkFrame::parseFull(const Bytes& frame) {
    if (frame.size() < kOverhead) return std::nullopt;
    const size_t length = static_cast<size_t>((frame[3] << 8) | frame[4]);
    if (length > frame.size() - kOverhead) return std::nullopt;
    uint8_t check = 0;
    for (size_t i = 0; i < length + kOverhead; ++i) check ^= frame[i];
    if (check != 0) return std::nullopt;
    const auto begin = frame.begin() + static_cast<std::ptrdiff_t>(kHeaderSize);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(length));
}

}  // namespace pos
