#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/foundation/Condition.h"
#include "platform/foundation/CoreGroup.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/TimeScaleWatch.h"
#include "platform/foundation/WaitSequence.h"

namespace platform {

namespace {

using Work = std::function<void()>;

// Idle pool workers and serial-queue workers exit after this long without work.
const Duration kIdleExit = seconds(5);
// The pool stops growing here; further blocks wait for a free worker.
constexpr std::size_t kMaxPoolWorkers = 512;

// Every queue gets a unique identity, so that a block of a destroyed queue can never be
// mistaken for one of a new queue at the same address.
using QueueId = unsigned long long;
QueueId nextQueueId() {
    static std::atomic<QueueId> next{1};
    return next.fetch_add(1);
}

// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<QueueId> tQueueStack;

class QueueScope {
public:
    explicit QueueScope(QueueId id) { tQueueStack.push_back(id); }
    ~QueueScope() { tQueueStack.pop_back(); }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;
};

bool onQueue(QueueId id) {
    return std::find(tQueueStack.begin(), tQueueStack.end(), id) != tQueueStack.end();
}

void runIn(QueueId id, Work& work) {
    QueueScope scope(id);
    work();
}

// Sleeps on a wait sequence whose state the lock guards until `done` or the logical
// deadline. The deadline is converted to real time again after every wake-up; a waiter that
// must follow a time-scale change at once registers with the clock (an idle worker's exit
// may simply come early or late).
template <typename Predicate>
bool waitUntilLogical(WaitSequence& wakeups, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                      Predicate done) {
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        wakeups.sleepReleasing(lock, Clock::realDeadline(deadline));
    }
    return true;
}

// Runs work on another queue and returns once it has run there.
void syncThroughAsync(DispatchQueue& queue, const Work& work) {
    Semaphore done;
    queue.async([&work, &done] {
        work();
        done.signal();
    });
    done.wait();
}

// --- the elastic pool behind the global and labelled concurrent queues ---------------------

class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = [] {
            auto* created = new WorkerPool;  // never destroyed: workers may outlive main()
            // Registered after the sanitizers' own exit check, so it runs before it.
            std::atexit([] { shared().settleForExit(); });
            return created;
        }();
        return *pool;
    }

    void submit(DispatchQueue::Priority priority, QueueId queue, Work work) {
        bool notify = false;
        std::list<std::thread> ended;
        ProcessExit::admit();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_[static_cast<std::size_t>(priority)].push_back(Job{queue, std::move(work)});
            ++queued_;
            // Every queued block needs a waiting worker; when all are busy, add one (none once
            // the process's exit has closed the gate: no block starts then).
            if (queued_ > waiting_ && workers_ < kMaxPoolWorkers && !ProcessExit::closed()) {
                ++workers_;
                // The worker looks at its own entry only under the lock, once it is filled in.
                const auto own = threads_.emplace(threads_.end());
                *own = std::thread([this, own] { workerLoop(own); });
            } else {
                notify = waiting_ > 0;
            }
            ended.swap(ended_);
        }
        // Outside the lock, so the woken worker does not block on it at once.
        if (notify) available_.wakeOne();
        joinAll(ended);
    }

private:
    struct Job {
        QueueId queue;
        Work work;
    };

    // An idle worker's thread is joined once it has ended (by the next submit, or as the
    // process ends), never left ending on its own: what a thread frees last, after its work
    // (OpenSSL's per-thread state among it), would race the leak check at the process's end.
    void workerLoop(std::list<std::thread>::iterator own) {
        Thread::beginCurrent("dispatch.worker");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (queued_ == 0) {
                ++waiting_;
                const bool gotWork = waitUntilLogical(available_, lock, Clock::deadlineAfter(kIdleExit),
                                                      [this] { return queued_ > 0; });
                --waiting_;
                if (!gotWork && !processEnding_ && !ProcessExit::ending()) {
                    --workers_;
                    ended_.splice(ended_.end(), threads_, own);
                    return;
                }
                if (!gotWork) continue;
            }
            Job job = takeHighest();
            lock.unlock();
            // Whatever the block owned is released outside the lock, while it still counts as
            // running work.
            Work counted = [&job] {
                runIn(job.queue, job.work);
                job.work = nullptr;
            };
            ProcessExit::runWork(counted, true);
            lock.lock();
        }
    }

    Job takeHighest() {
        for (auto& level : jobs_) {
            if (!level.empty()) {
                Job job = std::move(level.front());
                level.pop_front();
                --queued_;
                return job;
            }
        }
        return Job{0, nullptr};
    }

    // From the process's exit on, idle workers stay (the process ends them), and those that
    // ended before are joined. A forked child has none of its parent's threads to join.
    // Running work is waited for only by programs that end through ProcessExit::finish: a
    // handler here would make every process that leaves a block waiting (a test's peer left
    // without an answer) pay the whole bound on its way out.
    void settleForExit() {
        std::list<std::thread> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (::getpid() != creator_) return;
            processEnding_ = true;
            ended.swap(ended_);
        }
        joinAll(ended);
    }

    // A worker that submits while it ends (from a thread-local's destructor) is let go, not
    // joined by itself.
    static void joinAll(std::list<std::thread>& threads) {
        for (auto& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    std::mutex mutex_;
    WaitSequence available_;
    std::array<std::deque<Job>, 4> jobs_;  // by Priority, High first
    std::size_t queued_ = 0;
    std::size_t waiting_ = 0;
    std::size_t workers_ = 0;
    std::list<std::thread> threads_;  // the running workers
    std::list<std::thread> ended_;    // workers that left their loop, to be joined
    bool processEnding_ = false;
    const pid_t creator_ = ::getpid();
};

// --- queue kinds ---------------------------------------------------------------------------

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main", Kind::Main) {}

    void async(Work work) override {
        if (!work) return;
        RunLoop::main()->post([id = id_, work = std::move(work)]() mutable { runIn(id, work); });
    }

    void sync(const Work& work) override {
        if (!work) return;
        if (isCurrent()) {
            QueueScope scope(id_);
            work();
        } else {
            // A main loop that has stopped (the program ends) runs nothing more: the work is
            // dropped rather than the caller held for good.
            (void)RunLoop::main()->runAndWait([this, &work] {
                QueueScope scope(id_);
                work();
            });
        }
    }

    // The main thread, or whichever thread is draining the main loop right now.
    bool isCurrent() const override { return RunLoop::isMainThread() || RunLoop::main()->isCurrent(); }

private:
    QueueId id_ = nextQueueId();
};

class ConcurrentQueue final : public DispatchQueue {
public:
    ConcurrentQueue(std::string label, Priority priority)
        : DispatchQueue(std::move(label), Kind::Concurrent), priority_(priority) {}

    void async(Work work) override {
        if (!work) return;
        WorkerPool::shared().submit(priority_, id_, std::move(work));
    }

    // A concurrent queue places no order on its blocks, so sync runs the work in place.
    void sync(const Work& work) override {
        if (!work) return;
        QueueScope scope(id_);
        work();
    }

    bool isCurrent() const override { return onQueue(id_); }

private:
    Priority priority_;
    QueueId id_ = nextQueueId();
};

// A serial queue's pending blocks and worker. The worker thread holds this state, not the
// queue, so the queue may be destroyed anywhere (even by its own block): the worker then
// finishes the blocks already submitted and exits.
struct SerialState {
    std::string label;
    std::shared_ptr<CoreGroup> group;  // where the worker runs, when set
    QueueId id = nextQueueId();
    std::mutex mutex;
    WaitSequence available;
    std::deque<Work> pending;
    bool workerRunning = false;
    bool workerWaiting = false;  // the worker sleeps: only then does a submission notify it
    bool orphaned = false;       // the queue object is gone
};

// Runs the blocks in hand as one batch (one lock round per batch rather than per block).
// Each block counts as running work of its own (and the worker parks before the next one once
// the process's exit has closed the gate); a block may drop the last reference to the queue,
// so it is released outside the lock.
void runSerialBatch(SerialState& state, std::deque<Work>& batch) {
    QueueScope scope(state.id);
    for (Work& work : batch) ProcessExit::runWork(work, true);
    batch.clear();
}

void serialWorker(const std::shared_ptr<SerialState>& state) {
    Thread::beginCurrent(state->label);
    const CoreGroup::Membership placed = state->group ? state->group->join() : CoreGroup::Membership();
    std::deque<Work> batch;
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (state->pending.empty()) {
            // Once the process ends, an idle worker stays until the process ends it: a thread
            // ending now would free its per-thread state under the exit handlers.
            const bool mayLeave = !ProcessExit::ending();
            if (state->orphaned && mayLeave) break;
            state->workerWaiting = true;
            waitUntilLogical(state->available, lock, Clock::deadlineAfter(kIdleExit), [&] {
                return !state->pending.empty() || (state->orphaned && mayLeave);
            });
            state->workerWaiting = false;
            if (state->pending.empty()) {
                if (ProcessExit::ending()) continue;
                break;
            }
        }
        batch.swap(state->pending);
        lock.unlock();
        runSerialBatch(*state, batch);
        lock.lock();
    }
    state->workerRunning = false;
}

class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(const std::string& label, std::shared_ptr<CoreGroup> group)
        : DispatchQueue(label, Kind::Serial), state_(std::make_shared<SerialState>()) {
        state_->label = label;
        state_->group = std::move(group);
    }

    ~SerialQueue() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->orphaned = true;
        }
        state_->available.wakeAll();
    }

    void async(Work work) override {
        if (!work) return;
        bool notify = false;
        ProcessExit::admit();
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->pending.push_back(std::move(work));
            if (state_->workerRunning) {
                // A busy worker takes the block with its next batch without being woken.
                notify = state_->workerWaiting;
            } else {
                state_->workerRunning = true;
                std::thread([state = state_] { serialWorker(state); }).detach();
            }
        }
        if (notify) state_->available.wakeOne();
    }

    void sync(const Work& work) override {
        if (!work) return;
        if (isCurrent()) {
            work();
        } else {
            syncThroughAsync(*this, work);
        }
    }

    bool isCurrent() const override { return onQueue(state_->id); }

private:
    std::shared_ptr<SerialState> state_;
};

// --- delayed submission --------------------------------------------------------------------

// One thread whose run loop holds the timers of every after() call.
std::shared_ptr<RunLoop> afterLoop() {
    static std::shared_ptr<RunLoop>* loop = [] {
        std::mutex mutex;
        std::condition_variable ready;
        std::shared_ptr<RunLoop> created;
        std::thread([&] {
            Thread::beginCurrent("dispatch.after");
            std::shared_ptr<RunLoop> own = RunLoop::current();
            {
                std::lock_guard<std::mutex> lock(mutex);
                created = own;
                ready.notify_all();
            }
            for (;;) own->run();
        }).detach();
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return created != nullptr; });
        return new std::shared_ptr<RunLoop>(created);  // never destroyed
    }();
    return *loop;
}

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static std::shared_ptr<DispatchQueue>* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    static std::array<std::shared_ptr<DispatchQueue>, 4>* queues = [] {
        auto* all = new std::array<std::shared_ptr<DispatchQueue>, 4>;
        const char* labels[] = {"global.high", "global.default", "global.low", "global.background"};
        for (std::size_t i = 0; i < all->size(); ++i) {
            (*all)[i] = std::make_shared<ConcurrentQueue>(labels[i], static_cast<Priority>(i));
        }
        return all;
    }();
    return (*queues)[static_cast<std::size_t>(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
    return std::make_shared<SerialQueue>(label, nullptr);
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label, std::shared_ptr<CoreGroup> group) {
    return std::make_shared<SerialQueue>(label, std::move(group));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(const std::string& label) {
    return std::make_shared<ConcurrentQueue>(label, Priority::Default);
}

void DispatchQueue::after(Duration delay, std::function<void()> work) {
    if (!work) return;
    if (delay <= Duration::zero()) {
        async(std::move(work));
        return;
    }
    Timer::scheduled(
        delay, false,
        [queue = shared_from_this(), work = std::move(work)](Timer&) mutable { queue->async(std::move(work)); },
        afterLoop());
}

// --- DispatchGroup -------------------------------------------------------------------------

struct DispatchGroup::State {
    std::mutex mutex;
    WaitSequence allLeft;
    long members = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Work>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {
    // A timed wait converts its deadline once; a time-scale change wakes it to convert again.
    State* state = state_.get();
    TimeScaleWatch::add(state_, [state] {
        { std::lock_guard<std::mutex> lock(state->mutex); }
        state->allLeft.wakeAll();
    });
}

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->members;
}

namespace {

void leaveGroup(DispatchGroup::State& state) {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Work>> due;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.members == 0) return;  // a leave without an enter changes nothing
        if (--state.members > 0) return;
        due.swap(state.notifications);
        state.allLeft.wakeAll();
    }
    for (auto& [queue, work] : due) queue->async(std::move(work));
}

}  // namespace

void DispatchGroup::leave() { leaveGroup(*state_); }

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work) {
    if (!queue || !work) return;
    enter();
    queue->async([state = state_, work = std::move(work)]() mutable {
        work();
        work = nullptr;
        leaveGroup(*state);
    });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work) {
    if (!queue || !work) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->members > 0) {
            state_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue->async(std::move(work));
}

bool DispatchGroup::wait(Duration timeout) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return waitUntilLogical(state_->allLeft, lock, Clock::deadlineAfter(timeout),
                            [this] { return state_->members == 0; });
}

void DispatchGroup::wait() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    while (state_->members != 0) state_->allLeft.sleepReleasing(lock);
}

}  // namespace platform
