// A running program holds its home for its whole life: a second program started on the same
// home is turned away at once, naming the first, while the first runs on; once the first is
// gone, even killed, the next one starts.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/support/RunningProgram.h"

namespace {

using pos::test::RunningProgram;

// Far inside CTest's bound: a start with the peers in a sanitised build on a loaded machine,
// a refusal (which comes before any peer starts) and an end.
constexpr auto kStartBound = std::chrono::seconds(90);
constexpr auto kRefusalBound = std::chrono::seconds(20);
constexpr auto kEndBound = std::chrono::seconds(30);

TEST(OneProgramPerHomeTest, ASecondProgramIsTurnedAwayWhileTheFirstRunsAndStartsOnceItIsGone) {
    const auto home = pos::test::freshHome("one-program-per-home");
    RunningProgram first(POS_PROGRAM, {}, home, "first.stderr");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLine("headless:", kStartBound)) << "the first program never said it runs\n"
                                                             << first.output() << first.errors();

    RunningProgram second(POS_PROGRAM, {}, home, "second.stderr");
    ASSERT_TRUE(second.started());
    const auto refused = second.waitForEnd(kRefusalBound);
    ASSERT_TRUE(refused) << "a second program runs on the home beside the first\n" << second.output();
    EXPECT_TRUE(WIFEXITED(*refused) && WEXITSTATUS(*refused) == 1) << pos::test::describeStatus(refused);
    EXPECT_NE(second.errors().find("another program (process " + std::to_string(first.pid()) +
                                   ") uses the app's home " + home.string()),
              std::string::npos)
        << second.errors();
    EXPECT_TRUE(first.running()) << "the first program ended\n" << first.errors();

    const auto [killed, tookToDie] = first.endWith(SIGKILL, kEndBound);
    ASSERT_TRUE(killed && WIFSIGNALED(*killed)) << pos::test::describeStatus(killed);
    RunningProgram third(POS_PROGRAM, {}, home, "third.stderr");
    ASSERT_TRUE(third.started());
    ASSERT_TRUE(third.waitForLine("headless:", kStartBound)) << "the home of a killed program stays taken\n"
                                                             << third.output() << third.errors();
    const auto [ended, took] = third.endWith(SIGTERM, kEndBound);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << pos::test::describeStatus(ended);
}

}  // namespace
