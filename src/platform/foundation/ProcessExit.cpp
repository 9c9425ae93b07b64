#include "platform/foundation/ProcessExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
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
    // Every thread that has run work, by name, and whether it runs some now: what an abandoned
    // exit names. A thread joins once, so running work costs no allocation.
    struct Worker {
        std::string name;
        std::string doing;  // what its running work said it does (WorkName), if anything
        bool busy = false;
    };
    std::set<Worker*> workers;
    bool ending = false;
    bool closed = false;
    // Set by beginEnd(): when the end as a whole is abandoned, and the status it then ends with.
    std::optional<std::chrono::steady_clock::time_point> endDeadline;
    Duration endBound{};
    int status = 0;
};

ExitState& exitState() {
    static auto* state = new ExitState;  // never destroyed: workers look at it while the process ends
    return *state;
}

// How deep the calling thread is in work run through runWork (work inside work runs on).
thread_local int tWorkDepth = 0;

// The calling thread's entry among the workers, made on its first work and dropped when it ends.
struct WorkerEntry {
    ExitState::Worker* worker = nullptr;
    ~WorkerEntry() {
        if (!worker) return;
        auto& state = exitState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.workers.erase(worker);
        delete worker;
    }
};
thread_local WorkerEntry tWorker;

// With the state's lock held.
ExitState::Worker& currentWorker(ExitState& state) {
    if (!tWorker.worker) {
        tWorker.worker = new ExitState::Worker{Thread::currentName(), {}, false};
        state.workers.insert(tWorker.worker);
    }
    return *tWorker.worker;
}

void workFinished(ExitState& state, bool outermost) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        --state.pending;
        if (outermost) currentWorker(state).busy = false;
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
        if (!parkNow) currentWorker(state).busy = true;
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

ProcessExit::WorkName::WorkName(std::string what) {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    before_ = std::exchange(currentWorker(state).doing, std::move(what));
}

ProcessExit::WorkName::~WorkName() {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    currentWorker(state).doing = std::move(before_);
}

bool ProcessExit::settle(Duration bound) { return settle(bound, Duration::max()); }

bool ProcessExit::settle(Duration bound, Duration sayAfter) {
    auto& state = exitState();
    // The caller's own work (finish called from a block) is not waited for.
    const long own = tWorkDepth > 0 ? 1 : 0;
    const auto deadline = Clock::realDeadline(Clock::deadlineAfter(Timeout::length(bound)));
    const auto sayAt = sayAfter < bound ? Clock::realDeadline(Clock::deadlineAfter(Timeout::length(sayAfter)))
                                        : std::chrono::steady_clock::time_point::max();
    // The calling thread turns no loop any more: work waiting for one of them is refused now
    // rather than held until the bound.
    RunLoop::stopTurningForGood();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.ending = true;
    bool said = false;
    while (state.pending > own && !state.closed) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (!said && now >= sayAt) {
            said = true;
            lock.unlock();
            std::fprintf(stderr, "exit: waiting up to %.1f s for %s\n", toSeconds(bound - sayAfter),
                         unfinishedWork().c_str());
            lock.lock();
            continue;
        }
        state.workEnded.sleepReleasing(lock, said ? deadline : std::min(deadline, sayAt));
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
    for (const ExitState::Worker* worker : state.workers) {
        if (!worker->busy || worker == tWorker.worker) continue;
        const std::string what = !worker->doing.empty() ? worker->doing
                                 : worker->name.empty() ? std::string("an unnamed thread")
                                                        : worker->name;
        names += (names.empty() ? "" : ", ") + what;
        ++namedHere;
    }
    const long own = tWorker.worker && tWorker.worker->busy ? 1 : 0;
    const long queued = state.pending - own - namedHere;
    if (queued > 0) names += (names.empty() ? "" : ", ") + std::to_string(queued) + " queued block(s)";
    return names;
}

namespace {

// Ends the process once the end begun by beginEnd() has outlasted its bound, wherever the end
// then is: a save on the main thread, a peer's stop, the exit handlers.
void abandonEndAt(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
    auto& state = exitState();
    int status = 0;
    Duration bound{};
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        status = state.status;
        bound = state.endBound;
    }
    const std::string running = ProcessExit::unfinishedWork();
    // No flush of the buffered streams: the thread stuck in the end may hold one.
    std::fprintf(stderr, "exit: the end still ran %.1f s after the quit and is abandoned (%s); no exit handler runs\n",
                 toSeconds(bound), running.empty() ? "the end's own steps" : running.c_str());
    ::_exit(status);
}

}  // namespace

void ProcessExit::beginEnd(Duration bound) {
    auto& state = exitState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.endDeadline) return;
    state.endBound = bound;
    state.endDeadline = Clock::realDeadline(Clock::deadlineAfter(Timeout::length(bound)));
    // Not counted as work: the end does not wait for its own bound.
    std::thread(abandonEndAt, *state.endDeadline).detach();
}

void ProcessExit::finish(int status, Handlers handlers, Duration bound) {
    {
        auto& state = exitState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.status = status;
        if (state.endDeadline) {
            const auto left = *state.endDeadline - std::chrono::steady_clock::now();
            bound = std::min(bound, std::max(Duration::zero(), std::chrono::duration_cast<Duration>(left)));
        }
    }
    // An exit that keeps a person waiting says for what.
    const bool settled = settle(bound, seconds(1));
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
