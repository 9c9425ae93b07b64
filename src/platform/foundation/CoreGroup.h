#pragma once
// Threads that hand work to each other in a chain, kept together on one processor core.
//
// In such a chain one thread works at a time: it hands an item to the next thread and goes
// back to waiting. When the two run on different cores, every hand-off wakes an idle core
// with an inter-processor interrupt and puts the other one to sleep; on one core it is a
// plain switch between two threads. The group's members run on the core it has settled on;
// every other thread (and every thread a member starts, see startFree) runs wherever the
// process may run. When a core cannot be set, members simply run unplaced.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class CoreGroup {
public:
    // The calling thread's stay in a group, from join until this object ends; it then runs
    // where it could run before.
    class Membership {
    public:
        Membership() = default;
        Membership(Membership&& other) noexcept;
        Membership& operator=(Membership&& other) noexcept;
        Membership(const Membership&) = delete;
        Membership& operator=(const Membership&) = delete;
        ~Membership();

        bool placed() const { return group_ != nullptr; }

    private:
        friend class CoreGroup;
        void leave();

        std::shared_ptr<CoreGroup> group_;
        pthread_t thread_{};
        cpu_set_t before_{};
    };

    // Settles on the core the creating thread runs on.
    static std::shared_ptr<CoreGroup> create();

    // Places the calling thread on the group's core for the life of the returned membership.
    Membership join();

    // Settles again on the core the calling thread runs on now and moves the members there,
    // at most once per settling interval: called where work for the group comes in, so the
    // group follows the scheduler's choice of a free core instead of staying on a core that
    // other work has since taken. A member calling it changes nothing.
    void settleHere();
    static constexpr std::chrono::milliseconds kSettlingInterval{1000};

    // The core members run on (-1 when none could be found).
    int core() const;

    // For a thread that has just started: a thread takes its creator's cores, so one started
    // by a member would otherwise stay on the member's core for its whole life.
    static void startFree();

private:
    CoreGroup() = default;
    void forget(pthread_t thread);

    std::mutex mutex_;
    std::atomic<int> core_{-1};  // written under the mutex
    std::optional<std::chrono::steady_clock::time_point> movedAt_;
    std::vector<pthread_t> members_;
    std::weak_ptr<CoreGroup> self_;
};

}  // namespace platform
