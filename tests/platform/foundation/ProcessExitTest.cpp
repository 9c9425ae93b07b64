// The process's exit order, seen from child processes: the work running when the program ends
// finishes before the exit handlers run, work past the bound is abandoned without them, and
// nothing starts once the gate has closed.
#include "platform/foundation/ProcessExit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

using namespace platform;

namespace {

constexpr int kStatus = 7;
constexpr int kHandlersRanStatus = 9;

void say(const char* text) {
    const std::string line = std::string(text) + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) std::abort();
}

void sayHandlersRan() { say("exit handlers ran"); }
[[noreturn]] void handlersEndWithTheirOwnStatus() { ::_exit(kHandlersRanStatus); }

// Work on the shared pool that never ends, already running when this returns.
void startPoolWorkThatNeverEnds() {
    Semaphore started;
    DispatchQueue::global()->async([&started] {
        started.signal();
        Semaphore never;
        never.wait();
    });
    started.wait();
}

// A loop on a thread of its own, as the network layers keep one.
std::shared_ptr<RunLoop> backgroundLoop() {
    std::promise<std::shared_ptr<RunLoop>> made;
    auto ready = made.get_future();
    std::thread([&made] {
        Thread::beginCurrent("test.loop");
        auto own = RunLoop::current();
        made.set_value(own);
        for (;;) own->run();
    }).detach();
    return ready.get();
}

// Work that has begun, and goes on until the process has begun to end.
std::function<void()> workUntilTheEnd(Semaphore& started, const char* marker) {
    return [&started, marker] {
        started.signal();
        while (!ProcessExit::ending()) std::this_thread::yield();
        // Goes on a while after the end began: uncounted work would be overtaken by the
        // exit handlers here.
        Clock::sleepFor(milliseconds(200));
        say(marker);
    };
}

using Starter = std::function<void(Semaphore& started)>;

struct RunningWorkCase {
    const char* name;
    Starter start;
};

const RunningWorkCase kRunningWork[] = {
    {"a concurrent queue's block",
     [](Semaphore& started) { DispatchQueue::global()->async(workUntilTheEnd(started, "work finished")); }},
    {"a serial queue's block",
     [](Semaphore& started) { DispatchQueue::serial("test.exit")->async(workUntilTheEnd(started, "work finished")); }},
    {"one-shot work on a thread of its own",
     [](Semaphore& started) { ProcessExit::startThread("test.one-shot", workUntilTheEnd(started, "work finished")); }},
    {"a block on another thread's run loop",
     [](Semaphore& started) { backgroundLoop()->post(workUntilTheEnd(started, "work finished")); }},
    // The running block hands the rest of its work to a serial queue as the process ends.
    {"work handed over from one queue to another",
     [](Semaphore& started) {
         auto next = DispatchQueue::serial("test.next");
         DispatchQueue::global()->async([&started, next] {
             started.signal();
             while (!ProcessExit::ending()) std::this_thread::yield();
             next->async([] { say("work finished"); });
         });
     }},
};

void PrintTo(const RunningWorkCase& workCase, std::ostream* out) { *out << workCase.name; }

class ProcessExitTest : public ::testing::TestWithParam<RunningWorkCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ProcessExitTest, RunningWorkFinishesBeforeTheExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit(sayHandlersRan);
            Semaphore started;
            GetParam().start(started);
            started.wait();
            ProcessExit::finish(kStatus);
        },
        ::testing::ExitedWithCode(kStatus), "work finished.*exit handlers ran");
}

INSTANTIATE_TEST_SUITE_P(EachKindOfWorker, ProcessExitTest, ::testing::ValuesIn(kRunningWork), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

class ProcessExitBoundTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Work that never ends is abandoned: the process ends with its status, and no exit handler
// (which would end it with another) runs under the live worker.
TEST_F(ProcessExitBoundTest, WorkPastTheBoundIsAbandonedWithoutExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit(handlersEndWithTheirOwnStatus);
            startPoolWorkThatNeverEnds();
            ProcessExit::finish(kStatus, ProcessExit::Handlers::Run, milliseconds(300));
        },
        ::testing::ExitedWithCode(kStatus), "abandoned");
}

// The exit says which work it abandons: the threads running it by name, and the blocks still
// waiting for a worker.
TEST_F(ProcessExitBoundTest, AbandonedWorkIsNamed) {
    EXPECT_EXIT(
        {
            Semaphore started;
            ProcessExit::startThread("stuck.download", [&started] {
                started.signal();
                Semaphore never;
                never.wait();
            });
            started.wait();
            ProcessExit::finish(kStatus, ProcessExit::Handlers::Run, milliseconds(300));
        },
        ::testing::ExitedWithCode(kStatus), "abandoned \\(stuck\\.download\\)");
}

// Work that says what it does is named by that, not by the thread running it (a pool worker's
// name tells nobody what the exit waits for), both while the exit waits and when it abandons it.
TEST_F(ProcessExitBoundTest, AnExitThatWaitsNamesTheWorkByWhatItDoes) {
    EXPECT_EXIT(
        {
            Semaphore started;
            DispatchQueue::global()->async([&started] {
                const ProcessExit::WorkName naming("a request to http://peer/records");
                started.signal();
                Semaphore never;
                never.wait();
            });
            started.wait();
            ProcessExit::finish(kStatus, ProcessExit::Handlers::Run, milliseconds(1500));
        },
        ::testing::ExitedWithCode(kStatus),
        "exit: waiting up to 0\\.5 s for a request to http://peer/records\n.*"
        "abandoned \\(a request to http://peer/records\\)");
}

// An end that does not itself end (a save on the main thread, a worker stuck) is ended with a
// status of its own once this has passed, and so is never mistaken for the bound's own end.
constexpr auto kUnboundedEnd = std::chrono::seconds(20);
constexpr int kUnboundedEndStatus = 77;

void endAnyway() {
    std::thread([] {
        std::this_thread::sleep_for(kUnboundedEnd);
        ::_exit(kUnboundedEndStatus);
    }).detach();
}

// Once the end has begun, its bound counts from then and covers every step of it: the main
// thread stuck in its own part of the end (as in a save on a slow disk) is abandoned there,
// and finish() called later waits only for what is left of the bound, not for a bound of its own.
TEST_F(ProcessExitBoundTest, TheEndIsBoundedFromItsBeginningWhereverItIs) {
    EXPECT_EXIT(
        {
            endAnyway();
            std::atexit(handlersEndWithTheirOwnStatus);
            ProcessExit::beginEnd(milliseconds(300));
            Semaphore never;
            never.wait();
        },
        ::testing::ExitedWithCode(0), "the end still ran 0\\.3 s after the quit and is abandoned");
    EXPECT_EXIT(
        {
            endAnyway();
            std::atexit(handlersEndWithTheirOwnStatus);
            startPoolWorkThatNeverEnds();
            ProcessExit::beginEnd(milliseconds(300));
            ProcessExit::finish(kStatus, ProcessExit::Handlers::Run, seconds(60));
        },
        ::testing::ExitedWithCode(kStatus), "abandoned");
}

// A program may decide to end from inside a block: the block is not waited for.
TEST_F(ProcessExitBoundTest, FinishFromInsideWorkDoesNotWaitForItself) {
    EXPECT_EXIT(
        {
            std::atexit(sayHandlersRan);
            DispatchQueue::global()->async(
                [] { ProcessExit::finish(kStatus, ProcessExit::Handlers::Run, seconds(60)); });
            Semaphore never;
            never.wait();
        },
        ::testing::ExitedWithCode(kStatus), "exit handlers ran");
}

using Submitter = std::function<void(const std::shared_ptr<RunLoop>& loop, std::function<void()> work)>;

// Once the gate has closed, no worker starts a block, whichever way it was handed in.
TEST_F(ProcessExitBoundTest, NoWorkStartsOnceTheGateHasClosed) {
    const Submitter submitters[] = {
        [](const auto&, std::function<void()> work) { DispatchQueue::global()->async(std::move(work)); },
        [](const auto&, std::function<void()> work) { DispatchQueue::serial("test.late")->async(std::move(work)); },
        [](const auto& loop, std::function<void()> work) { loop->post(std::move(work)); },
    };
    for (const auto& submit : submitters) {
        EXPECT_EXIT(
            {
                auto loop = backgroundLoop();  // made before the gate closes, as a library's is
                if (!ProcessExit::settle(seconds(5))) ::_exit(1);
                auto ran = std::make_shared<Semaphore>();
                submit(loop, [ran] { ran->signal(); });
                // A fixed wait only for what must not happen.
                ::_exit(ran->waitFor(milliseconds(500)) ? 2 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
