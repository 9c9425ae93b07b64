#pragma once
// A run loop per thread: posted work, timers and watched descriptors, run until stopped or
// until a condition holds. RunLoop::main() is the main thread's loop; the main dispatch
// queue drains into it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DescriptorWatch.h"

namespace platform {

class RunLoopWaiter;
class Timer;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    struct State;

    // The calling thread's loop, created on first use (the main loop on the main thread);
    // inside run/runUntil/runOnce, the loop being run.
    static std::shared_ptr<RunLoop> current();
    // The main thread's loop. The main thread is the one that started the process.
    static std::shared_ptr<RunLoop> main();
    static bool isMainThread();

    ~RunLoop();

    // Thread-safe. Work runs on the loop's thread, in the order posted.
    void post(std::function<void()> work);

    // Thread-safe. The timer fires on this loop's thread until invalidated.
    void addTimer(const std::shared_ptr<Timer>& timer);

    // Runs on the calling thread (which must be the loop's own thread) until stop().
    void run();
    // Thread-safe: makes run() return after the work in hand (a stop made while run() is
    // not running makes the next run() return at once).
    void stop();
    // Runs posted work and due timers until the predicate holds, the logical time-out passes
    // or a stop is asked for (the request stays for run()); returns the predicate's last
    // value. The predicate is checked after every piece of work and at least every few
    // milliseconds.
    bool runUntil(const std::function<bool()>& predicate, Duration timeout);
    // Runs whatever is due now, waiting at most maxWait for something to arrive.
    // Returns true when something ran.
    bool runOnce(Duration maxWait);

    // Thread-safe. Runs the work on the loop's thread and waits until it has run (in place
    // when called on that thread). Returns false at once, without running it, when the loop
    // has stopped, and as soon as the loop stops while the work waits its turn: a thread
    // waiting on a loop nobody turns any more is answered with a refusal, never held.
    [[nodiscard]] bool runAndWait(std::function<void()> work);
    // Thread-safe. True while the loop turns no more: its run() ended on stop() and no run
    // has begun since, its thread has ended, or the thread turning it is ending the process.
    bool hasStopped() const;
    // The calling thread ends the process and never turns a loop again: the loops it owns or
    // runs now stop for good, and whatever waits on them is refused.
    static void stopTurningForGood();
    // True when stop() was asked and the next run() will return at once.
    bool stopRequested() const;

    bool isCurrent() const;

    // Thread-safe. Watches a descriptor from this loop: `ready` runs on the loop's thread with
    // the poll(2) events seen while the descriptor is ready for one of `events`, until the
    // watch is cancelled or dropped. Null when the loop's thread has ended.
    // The loop's thread then sleeps in poll(2) on the watched descriptors as well as on its
    // work; while it sleeps in a waiter instead, a thread of the loop's own polls them and
    // wakes it.
    std::shared_ptr<DescriptorWatch> watchDescriptor(int fd, short events, DescriptorWatch::Block ready);

    // Thread-safe. While set, the calling thread, whenever it runs this loop and finds
    // nothing to do, sleeps in the waiter instead of on the loop's own condition, and whatever
    // would end that sleep (posted work, a timer added, moved or invalidated, a stop, a
    // time-scale change) calls the waiter's wake(). Other threads running the loop keep its
    // own wait. Null gives the waits back to the loop.
    // A busy run() still lets the waiter look at its input, polling it without sleeping, at
    // least every 50 ms.
    void setWaiter(std::shared_ptr<RunLoopWaiter> waiter);

    // Thread-safe. Runs `check` on the thread running the loop each time the loop has run out
    // of work and is about to wait, for as long as the returned handle is held: for what must
    // follow the effects of the work just done (a picture of what lies under a view, an
    // animation that a view now covers) without waking an idle loop on a clock of its own.
    // A check may post work or arm timers.
    [[nodiscard]] std::shared_ptr<void> addIdleCheck(std::function<void()> check);

    // Thread-safe. Grows each time the loop comes back to take input: a wait, a poll of its
    // waiter, a look at runUntil's predicate (and, in run() without a waiter, each piece of
    // work). A loop whose count stands still while it is not asleep is stuck, in one piece of
    // work or in a stream of work that keeps its input waiting.
    std::uint64_t turns() const;
    // Thread-safe. Whether the loop's thread sleeps now, waiting for work or input.
    bool isAsleep() const;
    // Marks the loop's thread asleep for its lifetime: the loop's own wait makes one, so does
    // a waiter around the part of its wait that sleeps, and so does a wait for another
    // program's answer (the display server taking a frame).
    class SleepMark {
    public:
        explicit SleepMark(RunLoop& loop);
        ~SleepMark();
        SleepMark(const SleepMark&) = delete;
        SleepMark& operator=(const SleepMark&) = delete;

    private:
        std::shared_ptr<State> state_;
    };

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    friend class DescriptorWatch;
    friend struct DescriptorWatch::State;
    RunLoop();
    // A watch's events changed, it was cancelled, or its call ended: pollers look again.
    void noteDescriptorChange();
    // In run() and runUntil(), after a piece of work: the watched descriptors are polled
    // without waiting when they have not been for a while.
    void pollDescriptorsIfBusy();
    // Runs one due timer or one posted block; false when nothing was ready.
    bool tryRunOne();
    // Waits until work may be ready, a timer falls due, or until (real time), whichever is
    // first; stopWakes makes a pending stop() end the wait too.
    void waitForWork(std::chrono::steady_clock::time_point until, bool stopWakes);
    // Before a wait: the idle checks still held.
    void runIdleChecks();
    // In run(), after a piece of work: the waiter polls its input when it has not been asked
    // for a while.
    void pollWaiterIfBusy();
    // With the loop's lock held: drops invalidated timers once many have piled up.
    void pruneInvalidTimersIfMany(std::vector<std::shared_ptr<Timer>>& pruned);
    std::shared_ptr<Timer> earliestDueTimer(std::vector<std::shared_ptr<Timer>>& pruned);
    // A run of the loop begins: it turns again unless stopped for good.
    void beginTurning();
    std::shared_ptr<State> state_;  // shared with the timers scheduled on this loop
};

// A one-shot or repeating timer scheduled on a run loop. Invalidation from any thread
// guarantees that the block does not start afterwards.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Creates the timer and adds it to the loop (the calling thread's by default).
    static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats, Block block,
                                            std::shared_ptr<RunLoop> loop = nullptr);
    // Creates an unscheduled timer; RunLoop::addTimer schedules it.
    static std::shared_ptr<Timer> create(Duration interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    // Runs the block now on the calling thread (a one-shot timer is then invalidated).
    void fire();

    Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    TimePoint fireDate() const;
    void setFireDate(TimePoint date);

    Timer(Duration interval, bool repeats, Block block);

    struct State;

private:
    friend class RunLoop;
    Duration interval_;
    bool repeats_;
    std::shared_ptr<State> state_;
};

}  // namespace platform
