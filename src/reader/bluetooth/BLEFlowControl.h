#pragma once
// Holds a byte stream to a maximum average rate by sleeping the sending thread.
#include <cstdint>
#include <optional>

#include "platform/foundation/Clock.h"

namespace pos {

class BLEFlowControl {
public:
    BLEFlowControl() { resetSpeedControl(); }

    void resetSpeedControl();
    // Counts the bytes of the piece about to be sent and sleeps as long as the average since
    // the first counted piece would exceed the limit. Throws std::overflow_error when the
    // count would overflow.
    void speedControl(uint64_t bytes);
    // Counts as speedControl does and returns the pause it would sleep, for a sender that
    // pauses in a wait of its own.
    platform::Duration pauseFor(uint64_t bytes);

    double mMaxSpeed = 0;  // bytes per second; 0 = no limit

private:
    std::optional<platform::TimePoint> mSpeedLaunchRecordTime;
    uint64_t mSpeedRecordTotalBytesCount = 0;
};

}  // namespace pos
