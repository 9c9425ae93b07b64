// Time-outs kept in real time last their real length under any time scale; otherwise they
// shrink with the clock like any other duration.
#include "platform/foundation/Timeout.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

class TimeoutTest : public ::testing::Test {
protected:
    // The scale and the real-time flag are set through static calls and outlive a test, so both
    // are put back here, which also runs after a failed assertion.
    void TearDown() override {
        Timeout::setRealTime(false);
        Clock::setTimeScale(1.0);
    }
};

double realSeconds(Duration logical) { return std::chrono::duration<double>(Clock::realDuration(logical)).count(); }

TEST_F(TimeoutTest, RealTimeTimeoutsKeepTheirRealLengthUnderAnyScale) {
    struct Case {
        double scale;
        bool realTime;
        double realLength;
    };
    // At scale 0.1 a scaled 1.5 s passes in 0.15 real seconds; to last 1.5 real seconds it has to
    // come back as about 15 logical seconds.
    for (const Case c : {Case{0.1, true, 1.5}, Case{0.1, false, 0.15}, Case{1.0, true, 1.5}, Case{0.01, true, 1.5},
                         Case{1.0, false, 1.5}}) {
        SCOPED_TRACE(std::to_string(c.scale) + (c.realTime ? " real time" : " scaled"));
        Clock::setTimeScale(c.scale);
        Timeout::setRealTime(c.realTime);
        EXPECT_EQ(Timeout::isRealTime(), c.realTime);
        EXPECT_NEAR(realSeconds(Timeout::length(seconds(1.5))), c.realLength, 1e-6);
    }
}

TEST_F(TimeoutTest, NeverStaysNever) {
    // Stretching for this scale would multiply by 100, which the largest duration cannot hold.
    Clock::setTimeScale(0.01);
    Timeout::setRealTime(true);
    EXPECT_EQ(Timeout::length(Duration::max()), Duration::max());
}

}  // namespace
