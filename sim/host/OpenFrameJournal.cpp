#include "sim/host/OpenFrameJournal.h"

namespace sim {

int64_t OpenFrameJournal::add(HostJournal::Message frame) {
    if (frame.body.size() > kKeptBytes) frame.body.resize(kKeptBytes);
    const int64_t id = journal_.addMessage(frame);
    // Each frame kept has its answer beside it.
    journal_.keepNewestOpenFrames(frame.port, frame.transType, frame.serial, 2 * kKeptFrames);
    return id;
}

}  // namespace sim
