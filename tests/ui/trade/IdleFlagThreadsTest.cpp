// test-labels: threads
// One trade at a time: when several starters race for the idle flag (a screen on the main
// thread, the background upload on another), exactly one of them takes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/GlobleData.h"

TEST(IdleFlagThreadsTest, OneOfManyRacingStartersTakesTheFlag) {
    auto globals = pos::GlobleData::sharedInstance();
    constexpr int kStarters = 8, kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        globals->setIsIDLE(true);
        std::atomic<int> ready{0}, winners{0};
        std::vector<std::thread> starters;
        for (int i = 0; i < kStarters; ++i) {
            starters.emplace_back([&] {
                ++ready;
                while (ready.load() < kStarters) std::this_thread::yield();
                if (globals->takeIdle()) ++winners;
            });
        }
        for (auto& starter : starters) starter.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        EXPECT_FALSE(globals->isIDLE());
    }
}
