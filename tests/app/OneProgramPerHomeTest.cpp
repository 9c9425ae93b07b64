// A running program holds its home for its whole life: a second program started on the same
// home is turned away at once, naming the first, while the first runs on; once the first is
// gone, even killed, the next one starts.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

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

// What the home's lock file says now (its holder writes its process and, once it ends, so).
std::string lockFileText(const std::filesystem::path& home) {
    std::ifstream in(home / "pos.lock");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitUntilReal(const std::function<bool()>& seen, std::chrono::seconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polls another program's files
    }
    return true;
}

// A program started while the one before it on the home is still ending (closed a moment ago,
// held up in its end here by a stop signal) says so and waits for it, then starts, instead of
// telling the person to quit the program they have just closed.
TEST(OneProgramPerHomeTest, AProgramStartedWhileTheLastOneEndsWaitsForIt) {
    const auto home = pos::test::freshHome("one-program-per-home-ending");
    RunningProgram first(POS_PROGRAM, {}, home, "first.stderr");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLine("headless:", kStartBound)) << "the first program never said it runs\n"
                                                             << first.output() << first.errors();
    ::kill(first.pid(), SIGTERM);
    const bool ending =
        waitUntilReal([&] { return lockFileText(home).find("ending") != std::string::npos || !first.running(); },
                      std::chrono::seconds(20));
    ASSERT_TRUE(ending) << "the first program never said it is ending: " << lockFileText(home);
    ASSERT_TRUE(first.running()) << "the first program ended before it could be held in its end";
    ::kill(first.pid(), SIGSTOP);  // held in its end, its home still locked

    RunningProgram second(POS_PROGRAM, {}, home, "second.stderr");
    ASSERT_TRUE(second.started());
    const bool toldWaiting = waitUntilReal(
        [&] {
            return second.errors().find("is still ending: waiting for it") != std::string::npos || !second.running();
        },
        kRefusalBound);
    ::kill(first.pid(), SIGCONT);
    EXPECT_TRUE(toldWaiting) << "the second program did not say it waits\n" << second.errors();
    EXPECT_TRUE(second.running()) << "the second program did not wait for the first\n" << second.errors();
    const auto firstEnded = first.waitForEnd(kEndBound);
    EXPECT_TRUE(firstEnded && WIFEXITED(*firstEnded) && WEXITSTATUS(*firstEnded) == 0)
        << pos::test::describeStatus(firstEnded);
    ASSERT_TRUE(second.waitForLine("headless:", kStartBound))
        << "the second program did not start once the first had ended\n"
        << second.output() << second.errors();
    const auto [ended, took] = second.endWith(SIGTERM, kEndBound);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << pos::test::describeStatus(ended);
}

}  // namespace
