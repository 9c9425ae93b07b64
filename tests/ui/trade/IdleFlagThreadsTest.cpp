// test-labels: threads
// One trade at a time: when several starters race for the reader (a screen on the main
// thread, the background upload on another), exactly one of them gets the hold, and the
// reader stays held until that hold ends.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/GlobleData.h"
#include "trade/engine/ReaderHold.h"

using pos::ReaderHold;

// Only a hold marks the reader taken or free: no other code can set the flag behind the holds'
// back, so a forgotten take or a second give-back cannot be written.
template <typename State>
concept SetsTheIdleFlag = requires(State& state) { state.setIsIDLE(true); };
template <typename State>
concept TakesTheIdleFlag = requires(State& state) { state.takeIdle(); };
static_assert(!SetsTheIdleFlag<pos::GlobleData>);
static_assert(!TakesTheIdleFlag<pos::GlobleData>);

TEST(IdleFlagThreadsTest, OneOfManyRacingStartersTakesTheReader) {
    constexpr int kStarters = 8, kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_FALSE(ReaderHold::isHeld()) << "round " << round << ": the last round's hold was not given back";
        std::atomic<int> ready{0};
        std::vector<std::optional<ReaderHold>> holds(kStarters);
        std::vector<std::thread> starters;
        for (int i = 0; i < kStarters; ++i) {
            starters.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kStarters) std::this_thread::yield();
                holds[i] = ReaderHold::take();
            });
        }
        for (auto& starter : starters) starter.join();
        int winners = 0;
        for (const auto& hold : holds) winners += hold.has_value() ? 1 : 0;
        ASSERT_EQ(winners, 1) << "round " << round;
        EXPECT_TRUE(ReaderHold::isHeld());
        holds.clear();
    }
}

// Roads take and give back holds on their own threads while another asks whether the reader is
// held (the screens and the upload ask before they start): no two holds ever overlap, the last
// give-back leaves the reader free, and every access to the flag is guarded (run under
// ThreadSanitizer too).
TEST(IdleFlagThreadsTest, HoldsComeAndGoWhileOthersAsk) {
    ASSERT_FALSE(ReaderHold::isHeld()) << "an earlier test left the reader held";
    constexpr int kRoads = 3, kRounds = 300;
    std::atomic<bool> go{false};
    std::atomic<int> holding{0}, overlaps{0}, taken{0};
    std::vector<std::thread> roads;
    for (int r = 0; r < kRoads; ++r) {
        roads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                auto hold = ReaderHold::take();
                if (!hold) continue;
                ++taken;
                if (++holding != 1) ++overlaps;
                std::this_thread::yield();
                --holding;
            }
        });
    }
    go = true;
    for (int i = 0; i < kRounds; ++i) (void)ReaderHold::isHeld();
    for (auto& road : roads) road.join();
    EXPECT_EQ(overlaps.load(), 0) << "two roads held the reader at once";
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(ReaderHold::isHeld()) << "the reader stayed held after every hold ended";
}
