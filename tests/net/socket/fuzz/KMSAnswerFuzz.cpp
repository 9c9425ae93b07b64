// A key-management answer read from arbitrary bytes: the first byte says how many of the next
// bytes (0 to 3) make the length header, the rest is the body. The announced length is taken
// only from a whole header that covers at least the 7-byte prefix; a payload comes only from a
// body at least the prefix long and is exactly what follows the prefix. A request frame built
// from the body reads back as that body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/socket/VJKMSSocketClient.h"

using platform::Bytes;
using pos::VJKMSSocketClient;

namespace {

constexpr size_t kPrefix = VJKMSSocketClient::kPrefixLength;

void checkLength(const Bytes& header) {
    auto length = VJKMSSocketClient::answerBodyLength(header);
    if (header.size() < 2) {
        if (length) std::abort();
        return;
    }
    size_t announced = size_t(header[0]) << 8 | header[1];
    if (length.has_value() != (announced >= kPrefix)) std::abort();
    if (length && *length != announced) std::abort();
}

void checkPayload(const Bytes& body) {
    auto payload = VJKMSSocketClient::answerPayload(body);
    if (payload.has_value() != (body.size() >= kPrefix)) std::abort();
    if (payload && !std::equal(payload->begin(), payload->end(), body.begin() + kPrefix, body.end())) std::abort();
    if (payload && payload->size() != body.size() - kPrefix) std::abort();
}

void checkRoundTrip(const Bytes& payload) {
    auto frame = VJKMSSocketClient::frame(payload);
    if (!frame) return;
    Bytes header(frame->begin(), frame->begin() + 2);
    Bytes body(frame->begin() + 2, frame->end());
    auto length = VJKMSSocketClient::answerBodyLength(header);
    if (!length || *length != body.size()) std::abort();
    auto read = VJKMSSocketClient::answerPayload(body);
    if (!read || *read != payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t headerSize = std::min<size_t>(data[0] % 4, size - 1);
    Bytes header(data + 1, data + 1 + headerSize);
    Bytes body(data + 1 + headerSize, data + size);
    checkLength(header);
    checkPayload(body);
    checkRoundTrip(body);
    return 0;
}
