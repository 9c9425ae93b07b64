#include "reader/bluetooth/LinkFrame.h"

#include "reader/bluetooth/ByteFunctions.h"

namespace pos {

using platform::Bytes;

Bytes LinkFrame::build(char type, uint16_t number, const Bytes* body) {
    const size_t length = body ? body->size() : 0;
    if (length > 0xFFFF) return {};
    Bytes frame;
    frame.reserve(length + kOverhead);
    frame.push_back(kStart);
    frame.push_back(static_cast<uint8_t>(type));
    frame.push_back(static_cast<uint8_t>(number >> 8));
    frame.push_back(static_cast<uint8_t>(number & 0xFF));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    if (body) frame.insert(frame.end(), body->begin(), body->end());
    frame.push_back(static_cast<uint8_t>(CalcLRC(frame.data() + 1, static_cast<int>(length + 5))));
    frame.push_back(kEnd);
    return frame;
}

Bytes LinkFrame::buildRespond(bool positive, uint16_t number) {
    return build(positive ? kAck : kNak, number, nullptr);
}

std::optional<Bytes> LinkFrame::parseFull(const Bytes& frame, std::string* failure) {
    auto fail = [&](const char* reason) -> std::optional<Bytes> {
        if (failure) *failure = reason;
        return std::nullopt;
    };
    if (frame.size() < kOverhead) return fail("===parseFullData : pack length error!===");
    const size_t bodyLength = (static_cast<size_t>(frame[4]) << 8) | frame[5];
    if (bodyLength > frame.size() - kOverhead) return fail("===parseFullData : body length error!===");
    if (CalcLRC(frame.data() + 1, static_cast<int>(bodyLength + 6)) != 0)
        return fail("===parseFullData : CalcLRC Fail!===");
    return Bytes(frame.begin() + kHeaderSize, frame.begin() + kHeaderSize + static_cast<long>(bodyLength));
}

char LinkFrame::typeOf(const Bytes& frame) { return frame.size() >= 2 ? static_cast<char>(frame[1]) : 0; }

uint16_t LinkFrame::numberOf(const Bytes& frame) {
    return frame.size() >= 4 ? static_cast<uint16_t>((frame[2] << 8) | frame[3]) : 0;
}

}  // namespace pos
