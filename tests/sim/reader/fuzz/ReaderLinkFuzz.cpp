// Feeds arbitrary phone pieces to the reader's link layer (with an echo handler and its
// timers run in between): whatever the phone writes, the reader only ever sends sound frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "sim/reader/EchoHandler.h"
#include "sim/reader/LinkFrame.h"
#include "sim/reader/LinkFrameAssembler.h"
#include "sim/reader/ReaderLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    platform::TimePoint now{};
    std::multimap<platform::TimePoint, std::function<void()>> timers;
    sim::LinkFrameAssembler phoneSide(platform::seconds(100));

    sim::ReaderLink::Transport transport;
    // The callbacks hold references to now, timers and phoneSide, so those locals are declared
    // before the link and outlive its local pointer.
    transport.sendPiece = [&](const platform::Bytes& piece) {
        // The limit of 20 matches what pieceSize reports below.
        if (piece.empty() || piece.size() > 20) std::abort();
        for (const auto& raw : phoneSide.add(piece, now)) {
            if (!sim::LinkFrame::decode(raw)) std::abort();
        }
    };
    transport.pieceSize = [] { return size_t{20}; };
    transport.after = [&](platform::Duration delay, std::function<void()> work) {
        // Keyed by due time, and timers due at the same moment keep the order in which they were
        // set.
        timers.emplace(now + delay, std::move(work));
    };
    transport.now = [&] { return now; };
    auto link = std::make_shared<sim::ReaderLink>(transport, sim::ReaderLink::Config{});
    link->setHandler(std::make_shared<sim::EchoHandler>(1));

    // Gives 1 to 40 bytes: a first byte of 39 gives 40, and 40 gives 1 again. Incoming pieces may
    // thus be larger than the 20 bytes the reader may send.
    size_t pieceSize = 1 + data[0] % 40;
    for (size_t offset = 1; offset < size; offset += pieceSize) {
        size_t end = offset + pieceSize < size ? offset + pieceSize : size;
        link->receivePiece(platform::Bytes(data + offset, data + end));
        now += platform::milliseconds(100);
        // The head is looked at afresh each round, so a timer set by work and already due runs in
        // this same pass.
        while (!timers.empty() && timers.begin()->first <= now) {
            auto work = std::move(timers.begin()->second);
            // Erased before it runs, because work may set an earlier timer that would then be the
            // first entry and be erased in its place.
            timers.erase(timers.begin());
            work();
        }
    }
    return 0;
}
