// A running program holds its home for its whole life: a second program started on the same
// home is turned away at once, naming the first, while the first runs on; once the first is
// gone, even killed, the next one starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The home's lock held as a program still in its end holds it: its file says the program is
// ending, and the lock goes when the hold does.
class EndingProgramsHold {
public:
    explicit EndingProgramsHold(const std::filesystem::path& home)
        : fd_(::open((home / "pos.lock").c_str(), O_RDWR | O_CLOEXEC)),
          held_(fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {}
    ~EndingProgramsHold() { release(); }
    EndingProgramsHold(const EndingProgramsHold&) = delete;
    EndingProgramsHold& operator=(const EndingProgramsHold&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_;
};

// A program that quits marks its home's lock as ending; a program started while the one before
// it is still ending says so and waits for it, then starts, instead of telling the person to
// quit the program they have just closed. The real program's end lasts well under the time a
// test needs to catch it, so the end is first seen marked by the real program, then held by the
// test (the lock taken, the mark left as the program wrote it) for as long as the case needs.
TEST(OneProgramPerHomeTest, AProgramStartedWhileTheLastOneEndsWaitsForIt) {
    const auto home = pos::test::freshHome("one-program-per-home-ending");
    RunningProgram first(POS_PROGRAM, {}, home, "first.stderr");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLine("headless:", kStartBound)) << "the first program never said it runs\n"
                                                             << first.output() << first.errors();
    const auto [firstEnded, tookToEnd] = first.endWith(SIGTERM, kEndBound);
    ASSERT_TRUE(firstEnded && WIFEXITED(*firstEnded) && WEXITSTATUS(*firstEnded) == 0)
        << pos::test::describeStatus(firstEnded);
    ASSERT_NE(lockFileText(home).find(std::to_string(first.pid()) + " ending"), std::string::npos)
        << "the first program never marked its end: " << lockFileText(home);

    EndingProgramsHold ending(home);
    ASSERT_TRUE(ending.held());
    RunningProgram second(POS_PROGRAM, {}, home, "second.stderr");
    ASSERT_TRUE(second.started());
    const bool toldWaiting = waitUntilReal(
        [&] {
            return second.errors().find("is still ending: waiting for it") != std::string::npos || !second.running();
        },
        kRefusalBound);
    EXPECT_TRUE(toldWaiting) << "the second program did not say it waits\n" << second.errors();
    EXPECT_TRUE(second.running()) << "the second program did not wait for the first\n" << second.errors();
    ending.release();
    ASSERT_TRUE(second.waitForLine("headless:", kStartBound))
        << "the second program did not start once the first had ended\n"
        << second.output() << second.errors();
    const auto [ended, took] = second.endWith(SIGTERM, kEndBound);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << pos::test::describeStatus(ended);
}

}  // namespace
