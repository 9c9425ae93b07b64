// The program ended by each signal that ends a terminal program (SIGTERM, SIGINT, and SIGHUP
// when the terminal closes): it takes the road of every quit, so it ends with status 0 and
// abandons no work (an end that outlasts its bound says "abandoned"); a tour asked to stop
// stops at its next step. No verdict reads the clock: a loaded machine stretches any end.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/support/RunningProgram.h"
#include "tests/support/VirtualDisplay.h"

namespace {

using pos::test::RunningProgram;

// Bounds of the waits on the program, far inside CTest's: its start with the peers in a
// sanitised build on a loaded machine, and an end that failed to come (the exit's bound and
// more).
constexpr auto kStartBound = std::chrono::seconds(90);
constexpr auto kEndBound = std::chrono::seconds(30);

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

class QuitBySignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(QuitBySignalTest, TheAppEndsAsEveryQuitDoes) {
    const SignalCase& c = GetParam();
    const auto home = pos::test::freshHome(std::string("quit-by-signal-") + c.name);
    RunningProgram program(POS_PROGRAM, {}, home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("headless:", kStartBound)) << "the program never said it runs\n"
                                                               << program.output() << program.errors();
    const auto status = program.endWith(c.signal, kEndBound).first;
    ASSERT_TRUE(status) << "the program did not end after the signal\n" << program.errors();
    ASSERT_TRUE(WIFEXITED(*status)) << pos::test::describeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << program.errors();
    EXPECT_EQ(program.errors().find("abandoned"), std::string::npos) << program.errors();
}

// Signals a running tour once it shows its first screen, and expects it to stop at its next
// step by its own road: it says so, with no freeze report and no abandoned work.
void expectTourStopsAtItsNextStep(RunningProgram& program, int signal) {
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("tour: 01-", kStartBound)) << "the tour never reached its first screen\n"
                                                               << program.output() << program.errors();
    const auto status = program.endWith(signal, kEndBound).first;
    ASSERT_TRUE(status) << "the tour did not end after the signal\n" << program.errors();
    ASSERT_TRUE(WIFEXITED(*status)) << pos::test::describeStatus(status);
    EXPECT_EQ(program.output().find("FROZEN"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("tour: stopped when asked"), std::string::npos) << program.output();
    EXPECT_EQ(program.errors().find("abandoned"), std::string::npos) << program.errors();
}

// A tour stops at its next step when asked, rather than walk on to its end.
TEST_P(QuitBySignalTest, ATourStopsAtItsNextStep) {
    const SignalCase& c = GetParam();
    const auto home = pos::test::freshHome(std::string("quit-by-signal-tour-") + c.name);
    RunningProgram program(POS_PROGRAM, {"--tour", (home / "pictures").string()}, home);
    expectTourStopsAtItsNextStep(program, c.signal);
}

// The tour in the window stops at its next step as well: its walker, which looks at the screen
// through the main loop, sees the loop stopped and ends, and the program ends by its own road
// (peers stopped, exit order) rather than by the freeze watchdog.
TEST_P(QuitBySignalTest, ATourInTheWindowStopsAtItsNextStep) {
    const SignalCase& c = GetParam();
    ::test::VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "no virtual display (Xvfb) could be started";
    const auto home = pos::test::freshHome(std::string("quit-by-signal-window-tour-") + c.name);
    RunningProgram program(POS_PROGRAM, {"--tour", (home / "pictures").string(), "--window", "--leg", "void"}, home,
                           "stderr", display.name());
    expectTourStopsAtItsNextStep(program, c.signal);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, QuitBySignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
