// test-labels: threads
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "platform/foundation/Paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path freshStore(const std::string& name) {
    fs::path dir = Paths::tmp() / ("defaults-increment-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "defaults.json";
}

TEST(UserDefaultsIncrementTest, StartsAtOneAndKeepsEveryNumberOnDisk) {
    const fs::path file = freshStore("start");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 1);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 2);
    // Written at once, as a number: a store opened afterwards on the file continues from it.
    UserDefaults reopened(file);
    ASSERT_TRUE(reopened.value("traceNO"));
    EXPECT_TRUE(reopened.value("traceNO")->is_number_integer());
    EXPECT_EQ(reopened.incrementInteger("traceNO"), 3);
}

TEST(UserDefaultsIncrementTest, ContinuesFromWhatIntegerReads) {
    struct Case {
        Json stored;
        int64_t next;
    };
    const Case cases[] = {
        {Json(41), 42},   {Json("41"), 42},      // a number kept as text, as older builds stored it
        {Json("abc"), 1},                        // no number at all counts as 0
        {Json(-5), -4},   {Json(INT64_MAX), 1},  // the largest number wraps round instead of overflowing
    };
    UserDefaults defaults(freshStore("continue"));
    for (const auto& c : cases) {
        defaults.setValue("traceNO", c.stored);
        EXPECT_EQ(defaults.incrementInteger("traceNO"), c.next) << c.stored.dump();
        EXPECT_EQ(defaults.integer("traceNO"), c.next);
    }
}

TEST(UserDefaultsIncrementTest, TwoThreadsTakingNumbersAtOnceNeverGetTheSameOne) {
    constexpr int kPerThread = 200;
    UserDefaults defaults(freshStore("threads"));
    std::vector<int64_t> taken[2];
    auto take = [&](std::vector<int64_t>& out) {
        for (int i = 0; i < kPerThread; ++i) out.push_back(defaults.incrementInteger("traceNO"));
    };
    std::thread first(take, std::ref(taken[0]));
    std::thread second(take, std::ref(taken[1]));
    first.join();
    second.join();

    std::vector<int64_t> all(taken[0]);
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    std::vector<int64_t> expected(2 * kPerThread);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int64_t>(i) + 1;
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(std::is_sorted(taken[0].begin(), taken[0].end()));
    EXPECT_EQ(UserDefaults(defaults.file()).integer("traceNO"), 2 * kPerThread);
}

}  // namespace
}  // namespace platform
