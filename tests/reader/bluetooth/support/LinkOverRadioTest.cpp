/*
 * Sets process-wide log, clock and time-out switches for each test and gives it a radio of its
 * own; clock and time-outs go back to normal afterwards, so the next test does not inherit them.
 */
#include "LinkOverRadioTest.h"

#include <cstdlib>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace linktest {

void LinkOverRadioTest::SetUp() {
    pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
    platform::Clock::setTimeScale(0.5);
    platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
    radio = platform::VirtualRadio::create();
}

void LinkOverRadioTest::TearDown() {
    // Stopped first, so no send thread is still running when the peripherals go and the clock
    // changes.
    release(manager);
    radio->removeAllPeripherals();
    platform::Clock::setTimeScale(1.0);
    platform::Timeout::setRealTime(false);
}

}  // namespace linktest
