#pragma once
// A thread that runs a loop of its own, for tests of what crosses threads.
#include <memory>
#include <mutex>

#include "platform/foundation/Condition.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopWaiter.h"
#include "platform/foundation/Thread.h"

namespace loop_test {

using platform::RunLoop;
using platform::RunLoopWaiter;
using platform::Semaphore;
using platform::Thread;

// A thread that runs its own loop until the object is destroyed.
class LoopThread {
public:
    LoopThread() : thread_("loop.thread", [this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loop_ = RunLoop::current();
        }
        ready_.signal();
        loop_->run();
    }) {
        ready_.wait();
    }
    ~LoopThread() {
        loop_->stop();
        thread_.join();
    }
    std::shared_ptr<RunLoop> loop() {
        std::lock_guard<std::mutex> lock(mutex_);
        return loop_;
    }
    // The loop's own thread gives it the waiter, so that thread sleeps in it.
    void setWaiterFromItsThread(std::shared_ptr<RunLoopWaiter> waiter) {
        Semaphore set;
        loop()->post([&] {
            RunLoop::current()->setWaiter(waiter);
            set.signal();
        });
        set.wait();
    }
    // Returns once everything posted before it has run.
    void drain() {
        Semaphore done;
        loop()->post([&] { done.signal(); });
        done.wait();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<RunLoop> loop_;
    Semaphore ready_;
    Thread thread_;
};

}  // namespace loop_test
