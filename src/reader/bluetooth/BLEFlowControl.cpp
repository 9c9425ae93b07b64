/*
 * Paces a sender to an average rate: the bytes counted since the first piece are compared with
 * what the elapsed time permits at mMaxSpeed, and the excess becomes a pause.
 */
#include "reader/bluetooth/BLEFlowControl.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

void BLEFlowControl::resetSpeedControl() {
    mSpeedRecordTotalBytesCount = 0;
    mSpeedLaunchRecordTime.reset();
}

void BLEFlowControl::speedControl(uint64_t bytes) {
    const platform::Duration pause = pauseFor(bytes);
    if (pause > platform::Duration::zero()) platform::Clock::sleepFor(pause);
}

platform::Duration BLEFlowControl::pauseFor(uint64_t bytes) {
    if (mMaxSpeed == 0) return platform::Duration::zero();
    if (bytes > std::numeric_limits<uint64_t>::max() - mSpeedRecordTotalBytesCount) {
        RLogCtrl::makeLog("BLEFlowControl : speedControl error,mSpeedRecordTotalBytsCount is too large.");
        throw std::overflow_error("BLEFlowControl : speedControl error,mSpeedRecordTotalBytsCount is too large. " +
                                  std::to_string(mSpeedRecordTotalBytesCount));
    }
    mSpeedRecordTotalBytesCount += bytes;
    // The first piece starts the clock and goes out at once, but its bytes still count towards the
    // next pause.
    if (!mSpeedLaunchRecordTime) {
        mSpeedLaunchRecordTime = platform::Clock::now();
        return platform::Duration::zero();
    }
    const double elapsed = platform::toSeconds(platform::Clock::now() - *mSpeedLaunchRecordTime);
    const uint64_t allowed = elapsed > 0 ? static_cast<uint64_t>(elapsed * mMaxSpeed) : 0;
    if (mSpeedRecordTotalBytesCount <= allowed) return platform::Duration::zero();
    // With a limit of 1000, 600 bytes counted and 0.2 s elapsed, 200 are allowed, so the remaining
    // 400 cost a pause of 0.4 s.
    return platform::seconds(static_cast<double>(mSpeedRecordTotalBytesCount - allowed) / mMaxSpeed);
}

}  // namespace pos
