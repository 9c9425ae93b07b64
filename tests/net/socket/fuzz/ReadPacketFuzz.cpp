// Terminator reads of the run-loop socket, step by step as the socket takes them (from the
// stream in pieces the input chooses, then from the bytes kept after a terminator), must cut
// the byte stream exactly where a plain search for the terminator does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/socket/RLReadPacket.h"

using platform::Bytes;

namespace {

// The reads a correct socket hands out: each up to and including the next terminator.
std::vector<Bytes> expectedReads(const Bytes& data, const Bytes& term) {
    std::vector<Bytes> reads;
    auto from = data.begin();
    while (true) {
        auto at = std::search(from, data.end(), term.begin(), term.end());
        if (at == data.end()) break;
        reads.emplace_back(from, at + static_cast<long>(term.size()));
        from = at + static_cast<long>(term.size());
    }
    return reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    size_t termLength = input[0] % 3 + 1;
    size_t piece = input[1] % 37 + 1;
    if (size < 2 + termLength) return 0;
    Bytes term(input + 2, input + 2 + termLength);
    Bytes data(input + 2 + termLength, input + size);

    std::vector<Bytes> reads;
    Bytes partial;
    size_t cursor = 0;  // the stream: data[cursor..] arrives piece by piece
    for (int guard = 0; guard < 100000; ++guard) {
        pos::RLReadPacket packet(nullptr, 0, 0, -1, 0, term, 0);
        bool done = false;
        while (!done && (!partial.empty() || cursor < data.size())) {
            if (!partial.empty()) {
                bool found = false;
                uint64_t n = packet.preBufferReadLength(partial, found);
                if (n == 0 || n > partial.size()) std::abort();
                std::copy_n(partial.begin(), n, packet.prepareForBytes(n));
                partial.erase(partial.begin(), partial.begin() + static_cast<long>(n));
                packet.bytesDone += n;
                done = found;
            } else {
                uint64_t n = std::min<uint64_t>({packet.availableReadLength(), piece, data.size() - cursor});
                std::copy_n(data.begin() + static_cast<long>(cursor), n, packet.prepareForBytes(n));
                cursor += n;
                packet.bytesDone += n;
                done = packet.findTerminatorAfterTaking(n, partial);
            }
        }
        if (!done) break;
        if (!packet.endsWithTerminator()) std::abort();
        reads.push_back(packet.takeResult());
    }
    if (reads != expectedReads(data, term)) std::abort();
    return 0;
}
