#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoopWaiter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/TimeScaleWatch.h"
#include "platform/foundation/WakeDescriptor.h"
#include "platform/foundation/WaitSequence.h"

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;

// runUntil checks its predicate at least this often (real time).
constexpr auto kPredicateSlice = std::chrono::milliseconds(5);
// Repeating timers fire at most this often, so that a zero interval cannot spin the loop.
constexpr Duration kMinimumRepeatInterval = std::chrono::microseconds(100);
// A loop kept busy by work and timers still looks at its waiter's input this often (real
// time): a stream of ready work must not keep a window's input and frames waiting.
constexpr auto kBusyWaiterPoll = std::chrono::milliseconds(50);
// The same for watched descriptors.
constexpr auto kBusyDescriptorPoll = std::chrono::milliseconds(50);
// runUntil, kept busy by work, looks at its deadline once in this many pieces of work: a read
// of the clock costs about as much as a small piece of work.
constexpr unsigned kBusyTurnsPerDeadlineCheck = 16;

// The monotonic clock to the last tick (a few milliseconds), read without asking the hardware:
// enough to tell whether 50 ms have passed, at a fraction of a precise read's cost.
RealClock::time_point coarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return RealClock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// ppoll's time-out for a wait until `until`: null for no limit.
const timespec* pollTimeout(RealClock::time_point until, timespec& storage) {
    if (until == RealClock::time_point::max()) return nullptr;
    const auto left = std::max(RealClock::duration::zero(), until - RealClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    storage.tv_sec = static_cast<time_t>(ns / 1000000000);
    storage.tv_nsec = static_cast<long>(ns % 1000000000);
    return &storage;
}

std::thread::id mainThreadId() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}
// Static initialisation runs on the thread that starts the process: capture it there.
[[maybe_unused]] const std::thread::id gMainThreadAtStartup = mainThreadId();

}  // namespace

struct Timer::State {
    std::mutex mutex;
    bool valid = true;
    TimePoint fireDate;
    std::shared_ptr<Block> block;  // copied before each call so invalidation can drop it
    std::weak_ptr<RunLoop::State> loop;
};

// A piece of work another thread waits for (RunLoop::runAndWait): it runs once, or is refused
// when the loop stops before its turn.
struct LoopQuestion {
    enum class Phase { Waiting, Running, Ran, Refused };
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Waiting;

    // Moves on from Waiting only: a question that runs is not refused under it.
    bool move(Phase from, Phase to) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (phase != from) return false;
            phase = to;
        }
        changed.notify_all();
        return true;
    }
};

struct RunLoop::State {
    std::mutex mutex;
    WaitSequence wake;
    std::deque<std::function<void()>> posted;
    std::vector<std::shared_ptr<Timer>> timers;
    std::thread::id owner;
    bool stopRequested = false;
    bool closed = false;        // the owning thread has exited: work is dropped
    bool halted = false;         // run() ended on a stop and no run has begun since
    bool haltedForGood = false;  // the thread turning it is ending the process
    // Work other threads wait for (runAndWait), refused when the loop stops.
    std::vector<std::shared_ptr<LoopQuestion>> questions;
    bool preferTimers = false;  // alternates timers and posted work so neither starves
    unsigned long long changes = 0;
    int sleepers = 0;  // threads waiting in waitForWork: only they need a notification
    // When one thread sleeps: the real instant it wakes by itself (its earliest timer); the
    // latest possible instant when that is not known.
    RealClock::time_point sleepingUntil = RealClock::time_point::max();
    std::size_t pruneTimersAt = 16;  // timer count at which addTimer drops invalidated ones
    std::shared_ptr<RunLoopWaiter> waiter;  // sleeps for waiterThread instead of `wake`
    std::thread::id waiterThread;
    RealClock::time_point waiterLastAsked{};  // the last time the waiter waited or polled
    // Pieces of work finished and waits ended: what a watchdog watches move.
    std::atomic<std::uint64_t> turns{0};
    std::atomic<bool> asleep{false};
    std::vector<std::weak_ptr<const std::function<void()>>> idleChecks;

    // A thread's poll over the watched descriptors, woken through its own event descriptor
    // (the first entry of its poll set).
    struct Poller {
        WakeDescriptor wake;
        bool polling = false;
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<DescriptorWatch::State>> owners;  // of fds[1..]
    };
    std::vector<std::shared_ptr<DescriptorWatch::State>> watches;
    Poller loopPoller;    // the loop's own thread, when it sleeps in poll
    Poller helperPoller;  // a thread of the loop's own, while the loop's thread sleeps in a waiter
    bool helperStarted = false;
    RealClock::time_point lastDescriptorPoll{};

    // Whom a change must wake, found under the lock and woken outside it.
    struct Wakeup {
        bool needed = false;
        std::shared_ptr<RunLoopWaiter> waiter;
        const WakeDescriptor* pollers[2] = {nullptr, nullptr};  // of threads asleep in poll

        void operator()(State& state) const {
            if (needed) {
                state.wake.wakeAll();
                if (waiter) waiter->wake();
            }
            for (const WakeDescriptor* poller : pollers)
                if (poller) poller->signal();
        }
    };

    // Wakes whatever the sleeping threads sleep in.
    Wakeup sleeperWakeup() {
        Wakeup wakeup{true, waiter};
        if (loopPoller.polling) wakeup.pollers[0] = &loopPoller.wake;
        return wakeup;
    }

    // Records a change under the lock. Only a thread sleeping on the loop needs waking: a
    // busy loop sees the change anyway.
    Wakeup recordChange() {
        ++changes;
        if (sleepers == 0) return {};
        return sleeperWakeup();
    }

    // As recordChange, for a timer now falling due at `date`: a thread that sleeps only
    // until an earlier instant looks at its timers then, and is not woken for it.
    Wakeup recordTimerDate(TimePoint date) {
        ++changes;
        if (sleepers == 0) return {};
        if (sleepers > 1 || Clock::realDeadline(date) < sleepingUntil) return sleeperWakeup();
        return {};
    }

    // As recordChange, for a watch added or changed: every poller builds its set again.
    Wakeup recordDescriptorChange() {
        Wakeup wakeup = recordChange();
        if (loopPoller.polling) wakeup.pollers[0] = &loopPoller.wake;
        if (helperPoller.polling) wakeup.pollers[1] = &helperPoller.wake;
        return wakeup;
    }

    // With the lock held, which is given back while polling: waits in poll until `until`, a
    // wake-up or a watched descriptor's readiness, and queues the ready watches' calls as
    // posted work. True when it queued any.
    bool pollDescriptors(std::unique_lock<std::mutex>& lock, Poller& poller, RealClock::time_point until) {
        buildPollSet(poller);
        poller.polling = true;
        lock.unlock();
        timespec storage{};
        const int ready = ::ppoll(poller.fds.data(), poller.fds.size(), pollTimeout(until, storage), nullptr);
        if (ready > 0 && poller.fds[0].revents) poller.wake.drain();
        lock.lock();
        poller.polling = false;
        bool queued = false;
        for (std::size_t i = 1; ready > 0 && i < poller.fds.size(); ++i) {
            const short seen = poller.fds[i].revents;
            auto& owner = poller.owners[i - 1];
            if (seen == 0 || !owner->markQueued()) continue;
            posted.push_back([owner, seen] { owner->fire(seen); });
            queued = true;
        }
        poller.owners.clear();  // the watches' references go with the poll
        return queued;
    }

    // The poller's descriptors: its wake-up, then the watches to poll (cancelled ones go).
    void buildPollSet(Poller& poller) {
        poller.fds.assign(1, pollfd{poller.wake.fd(), POLLIN, 0});
        poller.owners.clear();
        for (auto it = watches.begin(); it != watches.end();) {
            const std::size_t before = poller.fds.size();
            if (!(*it)->addTo(poller.fds)) {
                it = watches.erase(it);
                continue;
            }
            if (poller.fds.size() > before) poller.owners.push_back(*it);
            ++it;
        }
    }

    // While the loop's thread sleeps in a waiter, which cannot poll descriptors, a thread of
    // the loop's own polls them and wakes it. Started with the lock held, once.
    void startHelperPollerIfNeeded(const std::shared_ptr<State>& self) {
        if (helperStarted || watches.empty()) return;
        if (!helperPoller.wake.open()) return;
        helperStarted = true;
        std::thread([self] { self->runHelperPoller(); }).detach();
    }

    void runHelperPoller() {
        Thread::setCurrentName("RunLoop poll");
        std::unique_lock<std::mutex> lock(mutex);
        while (!closed) {
            if (!pollDescriptors(lock, helperPoller, RealClock::time_point::max())) continue;
            Wakeup wakeup = recordChange();
            lock.unlock();
            wakeup(*this);
            lock.lock();
        }
    }

    bool stoppedLocked() const { return closed || halted || haltedForGood; }

    // With the lock held: the loop stopped, so every question still waiting its turn is
    // refused (the caller wakes them outside the lock).
    std::vector<std::shared_ptr<LoopQuestion>> takeQuestions() { return std::exchange(questions, {}); }

    static void refuse(const std::vector<std::shared_ptr<LoopQuestion>>& waiting) {
        for (const auto& question : waiting) question->move(LoopQuestion::Phase::Waiting, LoopQuestion::Phase::Refused);
    }

    // Called after a timer's fire date or validity changed elsewhere.
    void noteChange() {
        Wakeup wakeup;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wakeup = recordChange();
        }
        wakeup(*this);
    }

    // Called after a timer of this loop was moved to `date`.
    void noteTimerDate(TimePoint date) {
        Wakeup wakeup;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wakeup = recordTimerDate(date);
        }
        wakeup(*this);
    }

    // The owning thread exited: drop pending work and timers, refuse new ones.
    void close() {
        std::deque<std::function<void()>> droppedWork;
        std::vector<std::shared_ptr<Timer>> droppedTimers;
        std::vector<std::shared_ptr<DescriptorWatch::State>> droppedWatches;
        const WakeDescriptor* helperWake = nullptr;
        std::vector<std::shared_ptr<LoopQuestion>> refused;
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            refused = takeQuestions();
            droppedWork.swap(posted);
            droppedTimers.swap(timers);
            droppedWatches.swap(watches);
            if (helperPoller.polling) helperWake = &helperPoller.wake;
        }
        refuse(refused);
        for (const auto& timer : droppedTimers) timer->invalidate();
        if (helperWake) helperWake->signal();
    }
};

namespace {

// The loops the calling thread is draining right now (a loop may be drained by a thread
// other than its owner, e.g. the main loop by a test's thread).
thread_local std::vector<RunLoop*> tDraining;

class DrainScope {
public:
    explicit DrainScope(RunLoop* loop) { tDraining.push_back(loop); }
    ~DrainScope() { tDraining.pop_back(); }
    DrainScope(const DrainScope&) = delete;
    DrainScope& operator=(const DrainScope&) = delete;
};

// Owns the calling thread's loop; when the thread exits the loop is closed so that work
// posted to it later is dropped instead of piling up.
struct ThreadLoopHolder {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<RunLoop::State> state;
    ~ThreadLoopHolder();
};

thread_local ThreadLoopHolder tLoop;

}  // namespace

// --- RunLoop -------------------------------------------------------------------------------

RunLoop::RunLoop() : state_(std::make_shared<State>()) {
    // A wait for the next timer converts its fire date to real time once: a time-scale
    // change wakes the loop to convert it again. A moved or invalidated timer does the same.
    State* state = state_.get();
    TimeScaleWatch::add(state_, [state] { state->noteChange(); });
}

RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::main() {
    // Never destroyed: other threads may post to it while the process exits.
    static std::shared_ptr<RunLoop>* instance = [] {
        auto* loop = new std::shared_ptr<RunLoop>(new RunLoop);
        (*loop)->state_->owner = mainThreadId();
        return loop;
    }();
    return *instance;
}

std::shared_ptr<RunLoop> RunLoop::current() {
    // A thread draining a loop (e.g. a test thread driving the main loop) is that loop's
    // thread for now: timers scheduled from its blocks belong there.
    if (!tDraining.empty()) return tDraining.back()->shared_from_this();
    if (isMainThread()) return main();
    if (!tLoop.loop) {
        tLoop.loop = std::shared_ptr<RunLoop>(new RunLoop);
        tLoop.loop->state_->owner = std::this_thread::get_id();
        tLoop.state = tLoop.loop->state_;
    }
    return tLoop.loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

bool RunLoop::isCurrent() const {
    if (state_->owner == std::this_thread::get_id()) return true;
    return std::find(tDraining.begin(), tDraining.end(), this) != tDraining.end();
}

void RunLoop::post(std::function<void()> work) {
    if (!work) return;
    std::function<void()> dropped;
    State::Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->closed) {
            dropped = std::move(work);  // destroyed outside the lock
        } else {
            state_->posted.push_back(std::move(work));
            wakeup = state_->recordChange();
        }
    }
    wakeup(*state_);
}

void RunLoop::setWaiter(std::shared_ptr<RunLoopWaiter> waiter) {
    std::shared_ptr<RunLoopWaiter> replaced;
    State::Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        replaced = std::exchange(state_->waiter, std::move(waiter));
        state_->waiterThread = std::this_thread::get_id();
        // A poll is owed only after 50 ms of work from now on, not at once.
        state_->waiterLastAsked = coarseNow();
        wakeup = state_->recordChange();
    }
    // A thread sleeping in the waiter replaced wakes and waits again as now set.
    if (replaced) replaced->wake();
    wakeup(*state_);
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    if (!timer) return;
    TimePoint fireDate;
    {
        std::lock_guard<std::mutex> lock(timer->state_->mutex);
        if (!timer->state_->valid) return;
        timer->state_->loop = state_;
        fireDate = timer->state_->fireDate;
    }
    bool accepted = false;
    State::Wakeup wakeup;
    std::vector<std::shared_ptr<Timer>> pruned;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->closed) {
            pruneInvalidTimersIfMany(pruned);
            state_->timers.push_back(timer);
            wakeup = state_->recordTimerDate(fireDate);
            accepted = true;
        }
    }
    wakeup(*state_);
    if (!accepted) timer->invalidate();
}

// An invalidated timer does not wake its loop: it is dropped when the loop next looks at its
// timers, or here once many have piled up on a loop that sleeps long.
void RunLoop::pruneInvalidTimersIfMany(std::vector<std::shared_ptr<Timer>>& pruned) {
    auto& timers = state_->timers;
    if (timers.size() < state_->pruneTimersAt) return;
    for (auto it = timers.begin(); it != timers.end();) {
        bool valid;
        {
            std::lock_guard<std::mutex> timerLock((*it)->state_->mutex);
            valid = (*it)->state_->valid;
        }
        if (valid) {
            ++it;
        } else {
            pruned.push_back(std::move(*it));
            it = timers.erase(it);
        }
    }
    state_->pruneTimersAt = std::max<std::size_t>(16, 2 * timers.size());
}

namespace {

// Fires a timer taken from a loop, unless it was invalidated or moved to a later date
// since it was found due.
void fireScheduled(Timer& timer, Timer::State& state, bool repeats, Duration interval) {
    std::shared_ptr<Timer::Block> block;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        const TimePoint now = Clock::now();
        if (!state.valid || state.fireDate > now || !state.block) return;
        block = state.block;
        if (repeats) {
            // Next date on the original grid; fire dates missed while busy are skipped.
            TimePoint next = state.fireDate + interval;
            if (next <= now) next = now + interval;
            state.fireDate = next;
        } else {
            state.valid = false;
            state.block.reset();
        }
    }
    (*block)(timer);
}

// A loop on another thread than the main one runs background work: it counts as running for
// the process's exit order, and starts no more once that has closed its gate.
void runLoopTurn(std::function<void()>& work) {
    if (RunLoop::isMainThread()) {
        work();
        work = nullptr;
    } else {
        ProcessExit::runWork(work, false);
    }
}

}  // namespace

bool RunLoop::tryRunOne() {
    std::vector<std::shared_ptr<Timer>> pruned;  // released after the lock
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Posted work and due timers take turns so that neither starves. On posted work's turn
    // the timers are not looked at, and the clock is not read.
    const bool havePosted = !state_->posted.empty();
    std::shared_ptr<Timer> due;
    if (!havePosted || state_->preferTimers) due = earliestDueTimer(pruned);
    if (havePosted && !due) {
        std::function<void()> work = std::move(state_->posted.front());
        state_->posted.pop_front();
        state_->preferTimers = true;
        lock.unlock();
        runLoopTurn(work);
        return true;
    }
    if (due) {
        state_->preferTimers = false;
        lock.unlock();
        std::function<void()> fire = [&due] { fireScheduled(*due, *due->state_, due->repeats_, due->interval_); };
        runLoopTurn(fire);
        return true;
    }
    return false;
}

// With the loop's lock held: the earliest timer due now, if any; invalidated timers move to
// `pruned`, to be released after the lock.
std::shared_ptr<Timer> RunLoop::earliestDueTimer(std::vector<std::shared_ptr<Timer>>& pruned) {
    auto& timers = state_->timers;
    if (timers.empty()) return nullptr;
    const TimePoint now = Clock::now();
    std::shared_ptr<Timer> due;
    TimePoint dueDate = TimePoint::max();
    for (auto it = timers.begin(); it != timers.end();) {
        Timer::State& ts = *(*it)->state_;
        std::lock_guard<std::mutex> timerLock(ts.mutex);
        if (!ts.valid) {
            pruned.push_back(std::move(*it));
            it = timers.erase(it);
            continue;
        }
        if (ts.fireDate <= now && ts.fireDate < dueDate) {
            due = *it;
            dueDate = ts.fireDate;
        }
        ++it;
    }
    return due;
}

std::shared_ptr<void> RunLoop::addIdleCheck(std::function<void()> check) {
    auto held = std::make_shared<const std::function<void()>>(std::move(check));
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->idleChecks.push_back(held);
    return std::const_pointer_cast<std::function<void()>>(held);
}

void RunLoop::runIdleChecks() {
    std::vector<std::shared_ptr<const std::function<void()>>> checks;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto& held = state_->idleChecks;
        if (held.empty()) return;
        held.erase(std::remove_if(held.begin(), held.end(), [](const auto& check) { return check.expired(); }),
                   held.end());
        for (const auto& weak : held)
            if (auto check = weak.lock()) checks.push_back(std::move(check));
    }
    for (const auto& check : checks) (*check)();
}

void RunLoop::waitForWork(std::chrono::steady_clock::time_point until, bool stopWakes) {
    runIdleChecks();
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->posted.empty() || (stopWakes && state_->stopRequested)) return;
    TimePoint earliest = TimePoint::max();
    for (const auto& timer : state_->timers) {
        std::lock_guard<std::mutex> timerLock(timer->state_->mutex);
        if (timer->state_->valid) earliest = std::min(earliest, timer->state_->fireDate);
    }
    if (earliest != TimePoint::max()) {
        if (earliest <= Clock::now()) return;
        until = std::min(until, Clock::realDeadline(earliest));
    }
    // Sleeps until something is posted, a timer changes, the scale does or a watched
    // descriptor is ready: no polling at intervals.
    const unsigned long long seen = state_->changes;
    const auto changed = [&] { return state_->changes != seen; };
    ++state_->sleepers;
    state_->sleepingUntil = until;
    if (state_->waiter && state_->waiterThread == std::this_thread::get_id()) {
        // A change from here on wakes the waiter: it counts this thread among the sleepers.
        const std::shared_ptr<RunLoopWaiter> waiter = state_->waiter;
        state_->startHelperPollerIfNeeded(state_);
        lock.unlock();
        waiter->wait(until);
        lock.lock();
        state_->waiterLastAsked = coarseNow();
    } else if (!state_->watches.empty() && !state_->loopPoller.polling) {
        SleepMark asleep(*this);
        state_->pollDescriptors(lock, state_->loopPoller, until);
        state_->lastDescriptorPoll = coarseNow();
    } else {
        SleepMark asleep(*this);
        while (!changed() && RealClock::now() < until) {
            state_->wake.sleepReleasing(lock, until);
        }
    }
    // A sleeper left behind is woken for every timer: its own wake-up instant is not known.
    if (--state_->sleepers > 0) state_->sleepingUntil = RealClock::time_point::max();
    state_->turns.fetch_add(1, std::memory_order_relaxed);
}

void RunLoop::pollWaiterIfBusy() {
    std::shared_ptr<RunLoopWaiter> waiter;
    const auto now = coarseNow();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->waiter && state_->waiterThread == std::this_thread::get_id()) {
            if (now - state_->waiterLastAsked < kBusyWaiterPoll) return;
            state_->waiterLastAsked = now;
            waiter = state_->waiter;
        }
    }
    // Without a waiter there is no input to take: every piece of work ends a turn.
    if (waiter) waiter->wait(now);
    state_->turns.fetch_add(1, std::memory_order_relaxed);
}

void RunLoop::pollDescriptorsIfBusy() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->watches.empty() || state_->loopPoller.polling) return;
    const auto now = coarseNow();
    if (now - state_->lastDescriptorPoll < kBusyDescriptorPoll) return;
    state_->lastDescriptorPoll = now;
    state_->pollDescriptors(lock, state_->loopPoller, now);
}

std::shared_ptr<DescriptorWatch> RunLoop::watchDescriptor(int fd, short events, DescriptorWatch::Block ready) {
    if (fd < 0 || !ready) return nullptr;
    auto watch = std::make_shared<DescriptorWatch::State>(fd, events, std::move(ready), weak_from_this());
    State::Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->closed) return nullptr;
        if (!state_->loopPoller.wake.open()) return nullptr;
        state_->watches.push_back(watch);
        wakeup = state_->recordDescriptorChange();
    }
    wakeup(*state_);
    return std::make_shared<DescriptorWatch>(std::move(watch));
}

void RunLoop::noteDescriptorChange() {
    State::Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        wakeup = state_->recordDescriptorChange();
    }
    wakeup(*state_);
}

std::uint64_t RunLoop::turns() const { return state_->turns.load(std::memory_order_relaxed); }

bool RunLoop::isAsleep() const { return state_->asleep.load(std::memory_order_relaxed); }

RunLoop::SleepMark::SleepMark(RunLoop& loop) : state_(loop.state_) { state_->asleep.store(true, std::memory_order_relaxed); }

RunLoop::SleepMark::~SleepMark() {
    state_->asleep.store(false, std::memory_order_relaxed);
    state_->turns.fetch_add(1, std::memory_order_relaxed);
}

void RunLoop::beginTurning() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->halted = false;
}

void RunLoop::run() {
    DrainScope scope(this);
    beginTurning();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            if (state_->stopRequested) {
                state_->stopRequested = false;
                state_->halted = true;
                const auto refused = state_->takeQuestions();
                lock.unlock();
                State::refuse(refused);
                return;
            }
        }
        if (tryRunOne()) {
            pollWaiterIfBusy();
            pollDescriptorsIfBusy();
        } else {
            waitForWork(RealClock::time_point::max(), true);
        }
    }
}

void RunLoop::stop() {
    State::Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopRequested = true;
        wakeup = state_->recordChange();
    }
    wakeup(*state_);
}

bool RunLoop::stopRequested() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stopRequested;
}

bool RunLoop::hasStopped() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stoppedLocked();
}

bool RunLoop::runAndWait(std::function<void()> work) {
    if (!work) return true;
    if (isCurrent()) {
        work();
        return true;
    }
    auto question = std::make_shared<LoopQuestion>();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stoppedLocked()) return false;
        state_->questions.push_back(question);
    }
    post([question, work = std::move(work)] {
        if (!question->move(LoopQuestion::Phase::Waiting, LoopQuestion::Phase::Running)) return;
        work();
        question->move(LoopQuestion::Phase::Running, LoopQuestion::Phase::Ran);
    });
    LoopQuestion::Phase answer;
    {
        std::unique_lock<std::mutex> lock(question->mutex);
        question->changed.wait(lock, [&] {
            return question->phase == LoopQuestion::Phase::Ran || question->phase == LoopQuestion::Phase::Refused;
        });
        answer = question->phase;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& questions = state_->questions;
    questions.erase(std::remove(questions.begin(), questions.end(), question), questions.end());
    return answer == LoopQuestion::Phase::Ran;
}

void RunLoop::stopTurningForGood() {
    std::vector<std::shared_ptr<RunLoop>> loops{current()};
    for (RunLoop* drained : tDraining) loops.push_back(drained->shared_from_this());
    if (isMainThread()) loops.push_back(main());
    for (const auto& loop : loops) {
        std::vector<std::shared_ptr<LoopQuestion>> refused;
        {
            std::lock_guard<std::mutex> lock(loop->state_->mutex);
            loop->state_->haltedForGood = true;
            refused = loop->state_->takeQuestions();
        }
        State::refuse(refused);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration timeout) {
    DrainScope scope(this);
    beginTurning();
    const TimePoint deadline = Clock::deadlineAfter(timeout);
    unsigned busyTurns = 0;  // pieces of work run since the loop last waited
    for (;;) {
        state_->turns.fetch_add(1, std::memory_order_relaxed);  // the caller looks at its state
        if (predicate()) return true;
        // A stop asked for ends the wait as a time-out would; the request stays for the run()
        // it ends, so every wait under it returns too.
        if (busyTurns % kBusyTurnsPerDeadlineCheck == 0 && (Clock::now() >= deadline || stopRequested()))
            return predicate();
        if (tryRunOne()) {
            ++busyTurns;
            pollDescriptorsIfBusy();
        } else {
            busyTurns = 0;
            const auto until = std::min(Clock::realDeadline(deadline), RealClock::now() + kPredicateSlice);
            waitForWork(until, true);
        }
    }
}

bool RunLoop::runOnce(Duration maxWait) {
    DrainScope scope(this);
    beginTurning();
    const RealClock::time_point until = Clock::realDeadline(Clock::deadlineAfter(maxWait));
    while (!tryRunOne()) {
        if (RealClock::now() >= until) return false;
        waitForWork(until, false);
    }
    // Then whatever else is ready, bounded so that work which re-posts itself cannot keep
    // this call from returning.
    std::size_t budget;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        budget = state_->posted.size() + state_->timers.size();
    }
    while (budget-- > 0 && tryRunOne()) {
    }
    return true;
}

namespace {

ThreadLoopHolder::~ThreadLoopHolder() {
    if (state) state->close();
}

}  // namespace

// --- Timer ---------------------------------------------------------------------------------

Timer::Timer(Duration interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : interval),
      repeats_(repeats),
      state_(std::make_shared<State>()) {
    state_->fireDate = Clock::now() + interval_;
    if (block) {
        state_->block = std::make_shared<Block>(std::move(block));
    } else {
        state_->valid = false;
    }
}

std::shared_ptr<Timer> Timer::create(Duration interval, bool repeats, Block block) {
    return std::make_shared<Timer>(interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, Block block,
                                        std::shared_ptr<RunLoop> loop) {
    auto timer = create(interval, repeats, std::move(block));
    if (!loop) loop = RunLoop::current();
    loop->addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    std::shared_ptr<Block> block;  // released after the lock: it may own anything
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->valid) return;
        state_->valid = false;
        block = std::move(state_->block);
    }
    // The loop is not woken: a timer that will not fire asks nothing of it.
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->valid;
}

void Timer::fire() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->valid || !state_->block) return;
        block = state_->block;
        if (!repeats_) {
            state_->valid = false;
            state_->block.reset();
        }
    }
    (*block)(*this);
}

TimePoint Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->fireDate;
}

void Timer::setFireDate(TimePoint date) {
    std::shared_ptr<RunLoop::State> loop;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->fireDate = date;
        loop = state_->loop.lock();
    }
    if (loop) loop->noteTimerDate(date);
}

}  // namespace platform
