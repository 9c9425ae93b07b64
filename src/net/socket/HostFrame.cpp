/*
 * Builds and parses length-prefixed frames: encode() reserves the length field, appends the body
 * and fills the field in last, so a 5-byte body gives 7 bytes starting 00 05.
 */
#include "net/socket/HostFrame.h"

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"

namespace pos {

std::optional<platform::Bytes> HostFrame::encode(const platform::Bytes& body) {
    platform::ByteWriter writer;
    auto length = writer.reserveLength(kHeaderLength);
    writer.append(body);
    if (!writer.fillLength(length)) return std::nullopt;
    return writer.take();
}

std::optional<size_t> HostFrame::bodyLength(const platform::Bytes& header) {
    if (header.size() != kHeaderLength) return std::nullopt;
    platform::ByteCursor cursor(header);
    return cursor.u16be();
}

}  // namespace pos
