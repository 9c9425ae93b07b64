#pragma once
// Journals the frames anyone may send before they are known good (sign-ins, key-management
// frames) at a bounded cost: of each frame its first kKeptBytes, and of a terminal's frames of
// one kind only the newest kKeptFrames with their answers, so that a flood of them naming a
// known terminal costs the journal a bounded size.
#include <cstddef>
#include <cstdint>

#include "sim/host/HostJournal.h"

namespace sim {

class OpenFrameJournal {
public:
    // A sign-in as the phone sends it is a few hundred bytes.
    static constexpr size_t kKeptBytes = 1024;
    static constexpr size_t kKeptFrames = 100;

    explicit OpenFrameJournal(HostJournal& journal) : journal_(journal) {}

    // The frame's row id; 0 when it could not be written.
    int64_t add(HostJournal::Message frame);

private:
    HostJournal& journal_;
};

}  // namespace sim
