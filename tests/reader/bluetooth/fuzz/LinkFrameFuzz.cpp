// Feeds arbitrary notification bytes through frame reassembly and validation.
#include <cstddef>
#include <cstdint>

#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/LinkFrameAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pos::LinkFrameAssembler assembler;
    // Cut the input into pieces of the length the first byte gives, as notifications would.
    const size_t piece = size > 0 ? (data[0] % 64) + 1 : 1;
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t end = offset + piece < size ? offset + piece : size;
        assembler.parseRecvData(platform::Bytes(data + offset, data + end), 10.0);
        while (auto frame = assembler.takeFrame()) {
            auto body = pos::LinkFrame::parseFull(*frame);
            if (body && body->size() + pos::LinkFrame::kOverhead > frame->size()) __builtin_trap();
        }
    }
    pos::LinkFrame::parseFull(platform::Bytes(data, data + size));
    return 0;
}
