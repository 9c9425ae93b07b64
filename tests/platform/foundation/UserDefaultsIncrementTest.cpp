// test-labels: threads
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "platform/foundation/Paths.h"
#include "tests/platform/foundation/support/FreshDefaultsStore.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path freshStore(const std::string& name) { return defaults_test::freshDefaultsStore("increment", name); }

TEST(UserDefaultsIncrementTest, StartsAtOneAndKeepsEveryNumberOnDisk) {
    const fs::path file = freshStore("start");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 1);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 2);
    EXPECT_EQ(defaults.integer("traceNO"), 2);
    // On disk at once, as a number: a store opened afterwards on the file goes on past it.
    UserDefaults reopened(file);
    ASSERT_TRUE(reopened.value("traceNO"));
    EXPECT_TRUE(reopened.value("traceNO")->is_number_integer());
    EXPECT_GT(reopened.incrementInteger("traceNO"), 2);
}

// A value set by hand is the one kept; counting goes on from it, and a reload goes on past
// whatever the file holds.
TEST(UserDefaultsIncrementTest, SetValueAndReloadKeepTheCountingAhead) {
    const fs::path file = freshStore("set");
    UserDefaults defaults(file);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(defaults.incrementInteger("traceNO"));
    defaults.setInteger("traceNO", 100);
    EXPECT_EQ(UserDefaults(file).integer("traceNO"), 100);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 101);
    const int64_t onDisk = UserDefaults(file).integer("traceNO");
    EXPECT_GE(onDisk, 101);
    defaults.reload();
    EXPECT_GT(defaults.incrementInteger("traceNO"), 101);
    defaults.setInteger("traceNO", INT64_MAX);
    EXPECT_EQ(defaults.incrementInteger("traceNO"), 1);
    EXPECT_GE(UserDefaults(file).integer("traceNO"), 1);
    EXPECT_LT(UserDefaults(file).integer("traceNO"), INT64_MAX);
}

// A process killed while taking numbers: every number it handed out (wrote to the pipe after
// taking it) is below what a store opened afterwards hands out first.
TEST(UserDefaultsIncrementTest, NumberHandedOutBeforeAKillIsNeverHandedOutAgain) {
    const fs::path file = freshStore("kill");
    int64_t highest = 0;
    // 32: a whole block of the numbers reserved ahead.
    for (const int killAfter : {1, 7, 32, 45}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            UserDefaults defaults(file);
            for (;;) {
                const int64_t number = defaults.incrementInteger("traceNO").value_or(0);
                if (::write(fds[1], &number, sizeof number) != sizeof number) ::_exit(1);
            }
        }
        ::close(fds[1]);
        int64_t number = 0;
        int seen = 0;
        while (seen < killAfter && ::read(fds[0], &number, sizeof number) == sizeof number) {
            EXPECT_GT(number, highest) << "handed out again after a kill";
            highest = std::max(highest, number);
            ++seen;
        }
        ::kill(child, SIGKILL);
        // Numbers written before the kill landed are handed out too.
        while (::read(fds[0], &number, sizeof number) == sizeof number) highest = std::max(highest, number);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(seen, killAfter);
        UserDefaults after(file);
        EXPECT_GT(after.integer("traceNO"), 0);
        EXPECT_GE(after.integer("traceNO"), highest);
    }
    EXPECT_GT(UserDefaults(file).incrementInteger("traceNO"), highest);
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
        for (int i = 0; i < kPerThread; ++i) out.push_back(defaults.incrementInteger("traceNO").value_or(0));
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
    EXPECT_GE(UserDefaults(defaults.file()).integer("traceNO"), 2 * kPerThread);
}

}  // namespace
}  // namespace platform
