#include "platform/foundation/ProcessExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Thread.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/WaitSequence.h"

namespace platform {

namespace {

struct ExitState {
    std::mutex mutex;
    WaitSequence workEnded;
    long pending = 0;  // admitted or running work not yet finished
    // The threads running work now, by name (what an abandoned exit names).
    std::map<std::thread::id, std::string> running;
    bool ending = false;
    bool closed = false;
};

ExitState& exitState() {
    static auto* state = new ExitState;  // never destroyed: workers look at it while the process ends
    return *state;
}

// How deep the calling thread is in work run through runWork (work inside work runs on).
thread_local int tWorkDepth = 0;

void workFinished(ExitState& state, bool outermost) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        --state.pending;
        if (outermost) state.running.erase(std::this_thread::get_id());
    }
    state.workEnded.wakeAll();
}

}  // namespace

void ProcessExit::admit() {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.pending;
}

void ProcessExit::runWork(std::function<void()>& work, bool admitted) {
    auto& state = exitState();
    if (tWorkDepth > 0) {
        work();
        work = nullptr;
        if (admitted) workFinished(state, false);
        return;
    }
    bool parkNow = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        parkNow = state.closed;
        if (!parkNow && !admitted) ++state.pending;
        if (!parkNow) state.running[std::this_thread::get_id()] = Thread::currentName();
    }
    // The work is kept, not released: what it holds is not freed under the exit handlers.
    if (parkNow) park();
    ++tWorkDepth;
    work();
    work = nullptr;
    --tWorkDepth;
    workFinished(state, true);
}

void ProcessExit::startThread(const std::string& threadName, std::function<void()> work) {
    admit();
    std::thread([threadName, work = std::move(work)]() mutable {
        Thread::beginCurrent(threadName);
        runWork(work, true);
    }).detach();
}

bool ProcessExit::settle(Duration bound) {
    auto& state = exitState();
    // The caller's own work (finish called from a block) is not waited for.
    const long own = tWorkDepth > 0 ? 1 : 0;
    const auto deadline = Clock::realDeadline(Clock::deadlineAfter(Timeout::length(bound)));
    // The calling thread turns no loop any more: work waiting for one of them is refused now
    // rather than held until the bound.
    RunLoop::stopTurningForGood();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.ending = true;
    while (state.pending > own && !state.closed) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        state.workEnded.sleepReleasing(lock, deadline);
    }
    const bool settled = state.pending <= own;
    state.closed = true;
    return settled;
}

std::string ProcessExit::unfinishedWork() {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string names;
    long namedHere = 0;
    for (const auto& [thread, name] : state.running) {
        if (thread == std::this_thread::get_id()) continue;
        names += (names.empty() ? "" : ", ") + (name.empty() ? std::string("an unnamed thread") : name);
        ++namedHere;
    }
    const long own = state.running.count(std::this_thread::get_id());
    const long queued = state.pending - own - namedHere;
    if (queued > 0) names += (names.empty() ? "" : ", ") + std::to_string(queued) + " queued block(s)";
    return names;
}

void ProcessExit::finish(int status, Handlers handlers, Duration bound) {
    const bool settled = settle(bound);
    if (!settled) {
        std::fprintf(stderr, "exit: work still running after %.1f s is abandoned (%s); no exit handler runs\n",
                     toSeconds(bound), unfinishedWork().c_str());
    }
    std::fflush(nullptr);
    if (settled && handlers == Handlers::Run) std::exit(status);
    ::_exit(status);
}

bool ProcessExit::ending() {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.ending;
}

bool ProcessExit::closed() {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.closed;
}

// The thread holds no lock of its own here: it only ever parks where work would start.
void ProcessExit::park() {
    WaitSequence never;
    for (;;) never.waitWhile(never.current());
}

}  // namespace platform
