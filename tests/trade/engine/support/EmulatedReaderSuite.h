#pragma once
// What the trade tests share: one emulated reader on the virtual radio for a whole suite, a
// shortened clock, and waits in logical seconds on the main run loop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"

namespace trade_test {

// Under the suites' time scale of 0.1, 300 logical seconds are 30 real seconds.
inline bool runUntil(const std::function<bool()>& done, double seconds = 300) {
    return platform::RunLoop::main()->runUntil(done, platform::seconds(seconds));
}

class EmulatedReaderSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::Clock::setTimeScale(0.1);
        peripheral = sim::EmulatedReader::create();
        platform::VirtualRadio::shared()->addPeripheral(peripheral);
    }
    static void TearDownTestSuite() {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
        platform::Clock::setTimeScale(1.0);
    }

    static inline std::shared_ptr<sim::EmulatedReader> peripheral;
};

}  // namespace trade_test
