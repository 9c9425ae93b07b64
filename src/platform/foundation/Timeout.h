#pragma once
// Time-outs: how long to wait for another party (a peer's answer, an acknowledgement, the rest
// of a frame, a connection) before giving up.
#include "platform/foundation/Clock.h"

namespace platform {

class Timeout {
public:
    // The logical length to wait: `logical` itself, unless time-outs are kept in real time; then
    // it lasts that long on the real clock whatever the clock's time scale. A shortened clock
    // runs delays and animations quickly, but a loaded machine makes a peer answer late in real
    // time, and a time-out shortened with the clock would give the peer up.
    static Duration length(Duration logical);

    // Off by default. Tests that shorten the clock while peers are expected to answer turn it
    // on; a test of a time-out itself leaves it off.
    static void setRealTime(bool realTime);
    static bool isRealTime();
};

}  // namespace platform
