#pragma once
// What the trade tests share: one emulated reader on the virtual radio for a whole suite, a
// shortened clock, waits in logical seconds on the main run loop, and the reader opened.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"

namespace trade_test {

// The clock runs at a tenth of real time for the radio's intervals, the peers' pauses and the
// screens' animations; every time-out (the link's acknowledgement wait, the reader's command
// time-outs, the host's answer) keeps its real length, which a loaded machine cannot outlast.
inline constexpr double kSuiteTimeScale = 0.1;

// 300 logical seconds are 30 real seconds at a tenth of real time.
inline bool runUntil(const std::function<bool()>& done, double seconds = 300) {
    return platform::RunLoop::main()->runUntil(done, platform::seconds(seconds));
}

class EmulatedReaderSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::Clock::setTimeScale(kSuiteTimeScale);
        platform::Timeout::setRealTime(true);
        peripheral = sim::EmulatedReader::create();
        platform::VirtualRadio::shared()->addPeripheral(peripheral);
    }
    static void TearDownTestSuite() {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
        platform::Timeout::setRealTime(false);
        platform::Clock::setTimeScale(1.0);
    }

    // Opens the shared reader manager on the suite's reader, unless it is open already.
    void openReader() {
        auto reader = pos::ReaderManager::sharedInstance();
        if (reader->KLA_IsConnected()) return;
        std::atomic<int> opened{0};
        reader->KLA_OpenDevice(
            peripheral->identifier().toString(), 1, 0, [&] { opened = 1; },
            [&](int32_t, const std::string&) { opened = -1; });
        ASSERT_TRUE(runUntil([&] { return opened != 0; }));
        ASSERT_EQ(opened, 1);
    }

    static inline std::shared_ptr<sim::EmulatedReader> peripheral;
};

}  // namespace trade_test
