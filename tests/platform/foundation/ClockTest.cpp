// test-labels: threads
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace platform;
using RealClock = std::chrono::steady_clock;

namespace {

// The time scale is shared by the whole process, so it goes back to 1.0 after each test to keep
// later waits at their real length.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::setTimeScale(1.0); }
};

// Reads the steady clock directly, so the result does not depend on the scale under test.
double realSecondsSince(RealClock::time_point start) {
    return std::chrono::duration<double>(RealClock::now() - start).count();
}

TEST_F(ClockTest, ScaledSleepTakesAHundredthOfTheLogicalTime) {
    Clock::setTimeScale(0.01);
    const auto realStart = RealClock::now();
    const TimePoint logicalStart = Clock::now();
    Clock::sleepFor(seconds(2));
    EXPECT_GE(Clock::now() - logicalStart, seconds(2));
    const double real = realSecondsSince(realStart);
    // 2 s at 0.01 is 20 ms of real time; the bound sits 1 ms lower to leave room for rounding.
    EXPECT_GE(real, 0.019);
    EXPECT_LT(real, 1.5);  // unscaled: 2 s
}

TEST_F(ClockTest, ConversionsFollowTheScale) {
    Clock::setTimeScale(0.01);
    EXPECT_EQ(Clock::realDuration(seconds(120)), std::chrono::milliseconds(1200));
    const auto expected = RealClock::now() + std::chrono::milliseconds(1200);
    const auto real = Clock::realDeadline(Clock::deadlineAfter(seconds(120)));
    // The expected time and the deadline start from two separate clock reads, so they may differ
    // by the moment between them.
    EXPECT_NEAR(std::chrono::duration<double>(real - expected).count(), 0.0, 0.05);
    Clock::setTimeScale(1.0);
    EXPECT_EQ(Clock::realDuration(seconds(3)), std::chrono::seconds(3));
}

TEST_F(ClockTest, ChangingTheScaleNeverMakesTimeRunBackwards) {
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::thread reader([&] {
        TimePoint last = Clock::now();
        while (!done.load()) {
            const TimePoint now = Clock::now();
            if (now < last) backwards.fetch_add(1);
            last = now;
        }
    });
    // Even rounds set 1000.0 and odd ones 0.001. A clock that simply divided all real time so far
    // by the current scale would leap back at each switch to 1000.0, so time already passed has to
    // be kept as it was counted.
    for (int i = 0; i < 2000; ++i) Clock::setTimeScale(i % 2 ? 0.001 : 1000.0);
    done.store(true);
    reader.join();
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(ClockTest, SlowingTheScaleKeepsTheElapsedLogicalTime) {
    Clock::setTimeScale(0.01);
    const TimePoint before = Clock::now();
    Clock::sleepFor(seconds(1));
    Clock::setTimeScale(1000.0);  // logical time now nearly stands still
    const Duration elapsed = Clock::now() - before;
    // The second slept at 0.01 took about 10 ms of real time; recounted at 1000.0 it would shrink
    // to 0.00001 s.
    EXPECT_GE(elapsed, seconds(1));
    EXPECT_LT(elapsed, seconds(60));
}

TEST_F(ClockTest, InvalidScalesAreIgnored) {
    Clock::setTimeScale(0.5);
    // NaN needs a check of its own kind, because it compares false with everything and slips
    // through a plain test for zero or less.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        Clock::setTimeScale(bad);
        EXPECT_EQ(Clock::timeScale(), 0.5) << bad;
    }
}

TEST_F(ClockTest, FarDeadlinesDoNotOverflow) {
    // A limit value that overflowed while being converted could wrap into the past, and a wait
    // without end would then finish at once.
    const auto real = Clock::realDeadline(TimePoint::max());
    EXPECT_GT(real, RealClock::now() + std::chrono::hours(24 * 365));
    const auto past = Clock::realDeadline(TimePoint::min());
    EXPECT_LT(past, RealClock::now());
}

TEST_F(ClockTest, ShorteningTheScaleWakesASleeper) {
    std::atomic<bool> woke{false};
    const auto realStart = RealClock::now();
    std::thread sleeper([&] {
        Clock::sleepFor(seconds(100));
        woke.store(true);
    });
    // Gives the sleeper time to begin its wait at scale 1.0, so that the change reaches a wait
    // already under way.
    Clock::sleepFor(milliseconds(20));
    Clock::setTimeScale(0.0001);  // the remaining ~100 s now take ~10 ms
    sleeper.join();
    EXPECT_TRUE(woke.load());
    // If the sleeper kept the real deadline it worked out at the start, the join would take about
    // 100 s.
    EXPECT_LT(realSecondsSince(realStart), 5.0);
}

TEST_F(ClockTest, WallTimeIsUnscaled) {
    Clock::setTimeScale(0.01);
    // This comparison holds only while no wall offset is set.
    const auto wall = Clock::wallNow();
    const auto system = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(system - wall), std::chrono::seconds(1));
}

}  // namespace
