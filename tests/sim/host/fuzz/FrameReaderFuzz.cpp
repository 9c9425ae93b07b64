// Feeds arbitrary bytes to the host's frame reader in pieces the input itself chooses, and
// checks that every body it hands out re-frames to exactly the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/host/FrameReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 16 + 1;
    sim::FrameReader reader;
    size_t consumed = 0;
    for (size_t at = 1; at < size; at += piece) {
        size_t length = std::min(piece, size - at);
        reader.feed(data + at, length);
        while (auto body = reader.next()) {
            auto frame = sim::FrameReader::frame(*body);
            if (!frame || consumed + frame->size() > size - 1) std::abort();
            for (size_t i = 0; i < frame->size(); ++i)
                if ((*frame)[i] != data[1 + consumed + i]) std::abort();
            consumed += frame->size();
        }
    }
    if (consumed + reader.pending() != size - 1) std::abort();
    return 0;
}
