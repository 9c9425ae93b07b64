// Feeds arbitrary bytes to the reader's frame assembler and decoder: every frame that
// decodes must encode back to the same bytes, and nothing reads outside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/reader/LinkFrame.h"
#include "sim/reader/LinkFrameAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size, as pieces arrive over the air.
    size_t pieceSize = 1 + data[0] % 64;
    sim::LinkFrameAssembler assembler(platform::seconds(1));
    platform::TimePoint now{};
    for (size_t offset = 1; offset < size; offset += pieceSize) {
        size_t end = offset + pieceSize < size ? offset + pieceSize : size;
        platform::Bytes piece(data + offset, data + end);
        for (const auto& raw : assembler.add(piece, now)) {
            auto frame = sim::LinkFrame::decode(raw);
            if (frame && frame->encode() != raw) std::abort();
        }
        now += platform::milliseconds(1);
    }
    platform::Bytes whole(data, data + size);
    if (auto frame = sim::LinkFrame::decode(whole); frame && frame->encode() != whole) std::abort();
    return 0;
}
