// The payment host's frame from arbitrary bytes, as the connection reads it: the first two
// bytes are the header, whose announced length must be their big-endian value; the rest is a
// body, whose frame must read back as that body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/socket/HostFrame.h"

using platform::Bytes;
using pos::HostFrame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
