// The payment host's frame from arbitrary bytes, as the connection reads it: the first two
// bytes are the header, whose announced length must be their big-endian value; the rest is a
// body, whose frame must read back as that body. Then the same bytes as a stream that arrives
// in pieces of a size the input chooses, read the way the connection reads frames (an exact
// read of the header, then one of the length it announces): every read gives exactly the
// stream's next bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "net/socket/HostFrame.h"
#include "net/socket/RLReadPacket.h"

using platform::Bytes;
using pos::HostFrame;

namespace {

// One exact-length read fed from stream[cursor..] in pieces; nothing when the stream ends first.
std::optional<Bytes> readExactly(const Bytes& stream, size_t& cursor, size_t length, size_t piece) {
    pos::RLReadPacket packet(nullptr, 0, 0, -1, length, std::nullopt, 0);
    while (packet.bytesDone < length) {
        if (cursor >= stream.size()) return std::nullopt;
        const size_t n = std::min({piece, size_t(length - packet.bytesDone), stream.size() - cursor});
        std::copy_n(stream.begin() + static_cast<long>(cursor), n, packet.prepareForBytes(n));
        cursor += n;
        packet.bytesDone += n;
    }
    return packet.takeResult();
}

void readFrames(const Bytes& stream, size_t piece) {
    size_t cursor = 0;
    while (cursor < stream.size()) {
        const size_t start = cursor;
        const auto header = readExactly(stream, cursor, HostFrame::kHeaderLength, piece);
        if (!header) return;
        if (!std::equal(header->begin(), header->end(), stream.begin() + static_cast<long>(start))) std::abort();
        const size_t length = HostFrame::bodyLength(*header).value_or(0);
        if (length == 0) continue;
        const size_t bodyStart = cursor;
        const auto body = readExactly(stream, cursor, length, piece);
        if (!body) return;
        if (body->size() != length) std::abort();
        if (!std::equal(body->begin(), body->end(), stream.begin() + static_cast<long>(bodyStart))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0) readFrames(Bytes(data + 1, data + size), data[0] % 37 + 1);

    const Bytes input(data, data + size);
    const Bytes header(input.begin(), input.begin() + static_cast<long>(std::min<size_t>(size, HostFrame::kHeaderLength)));
    const auto length = HostFrame::bodyLength(header);
    if (length.has_value() != (header.size() == HostFrame::kHeaderLength)) std::abort();
    if (length && *length != (size_t(header[0]) << 8 | header[1])) std::abort();
    // A longer or shorter header announces nothing.
    if (HostFrame::bodyLength(input) && size != HostFrame::kHeaderLength) std::abort();

    const Bytes body(input.begin() + static_cast<long>(header.size()), input.end());
    const auto frame = HostFrame::encode(body);
    if (!frame) return 0;
    if (frame->size() != body.size() + HostFrame::kHeaderLength) std::abort();
    const Bytes frameHeader(frame->begin(), frame->begin() + HostFrame::kHeaderLength);
    if (HostFrame::bodyLength(frameHeader) != body.size()) std::abort();
    if (!std::equal(body.begin(), body.end(), frame->begin() + HostFrame::kHeaderLength)) std::abort();
    return 0;
}
