// Feeds arbitrary notification bytes through compact frame reassembly and validation: every
// frame accepted must be exactly the frame that its number and body build.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/foundation/ByteCursor.h"
#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/CompactLinkFrameAssembler.h"

namespace {

void checkAccepted(const platform::Bytes& frame, bool whole) {
    const auto body = pos::CompactLinkFrame::parseFull(frame);
    if (!body) return;
    if (body->size() + pos::CompactLinkFrame::kOverhead > frame.size()) __builtin_trap();
    platform::ByteCursor cursor(frame);
    if (!cursor.skip(1)) __builtin_trap();
    const auto number = cursor.u16be();
    if (!number) __builtin_trap();
    // The assembler hands over whole frames; any input may carry bytes after the frame.
    const platform::Bytes rebuilt = pos::CompactLinkFrame::build(*number, &*body);
    if (whole ? rebuilt != frame : !std::equal(rebuilt.begin() + 1, rebuilt.end() - 2, frame.begin() + 1))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pos::CompactLinkFrameAssembler assembler;
    // Cut the input into pieces of the length the first byte gives, as notifications would.
    const size_t piece = size > 0 ? (data[0] % 64) + 1 : 1;
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t end = offset + piece < size ? offset + piece : size;
        assembler.parseRecvData(platform::Bytes(data + offset, data + end), 10.0);
        while (auto frame = assembler.takeFrame()) {
            if (frame->size() < pos::CompactLinkFrame::kOverhead) __builtin_trap();
            checkAccepted(*frame, true);
        }
    }
    checkAccepted(platform::Bytes(data, data + size), false);
    return 0;
}
