// A program started on a home the moment the program before it begins to quit waits for that
// one's end, by whichever road it quits, instead of being told to quit the very program that is
// ending; and that end is bounded from the quit, however slow the disk it saves to. The first
// program runs on a slow disk (each sync made to take seconds once the test turns it slow), so
// that the work of its end lasts far longer than a start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "tests/app/support/ProgramWindow.h"
#include "tests/app/support/RunningProgram.h"
#include "tests/support/VirtualDisplay.h"


// Named, not anonymous: the folder's tests are compiled in batches, where their own names meet.
namespace start_right_after_quit {

using pos::test::RunningProgram;

// Far inside CTest's bound: a start with the peers in a sanitised build on a loaded machine.
constexpr auto kStartBound = std::chrono::seconds(90);
constexpr auto kEndBound = std::chrono::seconds(30);
// Each sync of the slow disk: longer than the whole exit bound, so one sync outlasts it.
constexpr const char* kSlowSyncSeconds = "6";
// What the program says when the end's bound, counted from the quit, has passed with the end
// still running: with a sync that outlasts the bound, an end bounded from the quit says it.
constexpr const char* kEndAbandonedAtItsBound = "after the quit and is abandoned";

// The first program's disk turns slow once the test makes the file `slowFrom`.
std::vector<std::string> slowDiskFrom(const std::filesystem::path& slowFrom) {
    return {std::string("LD_PRELOAD=") + POS_SLOW_SYNC_LIBRARY, std::string("POS_TEST_SYNC_SECONDS=") + kSlowSyncSeconds,
            "POS_TEST_SLOW_SYNC_FROM=" + slowFrom.string()};
}


bool waitUntil(const std::function<bool()>& seen, std::chrono::seconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls another program's window
    }
    return true;
}

enum class Road { Signal, WindowClose };

struct QuitCase {
    const char* name;
    Road road;
    int signal;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

const QuitCase kQuits[] = {
    {"SIGTERM", Road::Signal, SIGTERM},
    {"SIGINT", Road::Signal, SIGINT},
    {"WindowClose", Road::WindowClose, 0},
};

class StartRightAfterQuitTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(StartRightAfterQuitTest, TheNextProgramWaitsForTheEndAndTheEndIsBoundedFromTheQuit) {
    const QuitCase& c = GetParam();
    ::test::VirtualDisplay virtualDisplay;
    std::optional<std::string> display;
    if (c.road == Road::WindowClose) {
        if (!pos::test::ProgramWindow::available()) GTEST_SKIP() << "built without X11: no window can be closed";
        if (!virtualDisplay.start()) GTEST_SKIP() << "no virtual display (Xvfb) could be started";
        display = virtualDisplay.name();
    }
    const auto home = pos::test::freshHome(std::string("start-right-after-quit-") + c.name);
    const auto slowFrom = home / "slow-disk";
    RunningProgram first(POS_PROGRAM, {}, home, "first.stderr", display, slowDiskFrom(slowFrom));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLine(display ? "window:" : "headless:", kStartBound))
        << "the first program never said it runs\n"
        << first.output() << first.errors();
    std::ofstream(slowFrom).put('\n');

    if (c.road == Road::Signal) {
        ASSERT_EQ(::kill(first.pid(), c.signal), 0);
    } else {
        pos::test::ProgramWindow windows(*display);
        std::optional<pos::test::ProgramWindow::Id> window;
        ASSERT_TRUE(waitUntil([&] { return (window = windows.shown()).has_value(); }, kEndBound))
            << "the first program's window never showed";
        windows.close(*window);
        ASSERT_TRUE(waitUntil([&] { return !windows.shown(); }, kEndBound))
            << "the window stayed after its close\n" << first.errors();
    }

    // The first program's end is awaited while the second starts, which waits for it.
    std::optional<int> firstEnd;
    std::thread endWatch([&] { firstEnd = first.waitForEnd(kEndBound); });
    RunningProgram second(POS_PROGRAM, {}, home, "second.stderr");
    const bool secondStarted = second.started() && second.waitForLine("headless:", kStartBound);
    endWatch.join();
    EXPECT_TRUE(secondStarted) << "the program started as the first quit did not wait for it\n"
                               << second.errors() << "\nthe first program:\n" << first.errors();
    ASSERT_TRUE(firstEnd) << "the first program did not end\n" << first.errors();
    EXPECT_NE(first.errors().find(kEndAbandonedAtItsBound), std::string::npos)
        << "the end was not cut at its bound from the quit\n" << first.errors();
    const auto [ended, tookToEnd] = second.endWith(SIGTERM, kEndBound);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << pos::test::describeStatus(ended);
}

// The application's own quit (as after the update it offers is taken) is a quit as well: the
// program is told before the application terminates, whose work (the store saved) may be slow.
class TerminateWatch : public platform::ApplicationDelegate {
public:
    explicit TerminateWatch(const bool& told) : told_(told) {}
    void willTerminate(platform::Application&) override { toldBeforeTerminate = told_; }
    std::optional<bool> toldBeforeTerminate;

private:
    const bool& told_;
};

TEST(StartRightAfterQuitOwnExitTest, TheProgramIsToldOfTheQuitBeforeTheApplicationTerminates) {
    ::setenv("POS_HEADLESS", "1", 1);
    auto& application = platform::Application::shared();
    bool told = false;
    application.setQuitHandler([&told] { told = true; });
    auto watch = std::make_shared<TerminateWatch>(told);
    platform::DispatchQueue::main()->async([&application] { application.exit(3); });
    EXPECT_EQ(application.run(watch), 3);
    application.setQuitHandler(nullptr);
    ASSERT_TRUE(watch->toldBeforeTerminate.has_value()) << "the application did not terminate";
    EXPECT_TRUE(*watch->toldBeforeTerminate) << "the quit was told only after the application terminated";
}

INSTANTIATE_TEST_SUITE_P(EachRoad, StartRightAfterQuitTest, ::testing::ValuesIn(kQuits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace start_right_after_quit
