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
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"

namespace trade_test {

// The reader link waits about 1.1 logical seconds for each acknowledgement. ThreadSanitizer
// makes the emulated reader answer several times slower, so the clock is shortened less there
// (at a tenth of real time the wait was 0.11 real seconds and the link was given up as lost).
#if defined(__SANITIZE_THREAD__)
inline constexpr double kSuiteTimeScale = 0.25;
#else
inline constexpr double kSuiteTimeScale = 0.1;
#endif

// 300 logical seconds are 30 real seconds at a tenth of real time.
inline bool runUntil(const std::function<bool()>& done, double seconds = 300) {
    return platform::RunLoop::main()->runUntil(done, platform::seconds(seconds));
}

class EmulatedReaderSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::Clock::setTimeScale(kSuiteTimeScale);
        peripheral = sim::EmulatedReader::create();
        platform::VirtualRadio::shared()->addPeripheral(peripheral);
    }
    static void TearDownTestSuite() {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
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
