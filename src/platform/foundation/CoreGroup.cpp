#include "platform/foundation/CoreGroup.h"

#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

cpu_set_t singleCore(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return set;
}

// Where the process may run: the cores of its first thread, which no group ever places.
bool processCores(cpu_set_t& set) { return sched_getaffinity(getpid(), sizeof set, &set) == 0; }

}  // namespace

std::shared_ptr<CoreGroup> CoreGroup::create() {
    std::shared_ptr<CoreGroup> group(new CoreGroup);
    group->self_ = group;
    group->core_ = sched_getcpu();
    return group;
}

CoreGroup::Membership CoreGroup::join() {
    Membership membership;
    if (gettid() == getpid()) return membership;  // the first thread stays free: see processCores
    const pthread_t thread = pthread_self();
    if (pthread_getaffinity_np(thread, sizeof membership.before_, &membership.before_) != 0) return membership;
    std::lock_guard<std::mutex> lock(mutex_);
    if (core_ < 0) return membership;
    const cpu_set_t set = singleCore(core_);
    if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) return membership;
    members_.push_back(thread);
    membership.group_ = self_.lock();
    membership.thread_ = thread;
    return membership;
}

void CoreGroup::settleHere() {
    const int here = sched_getcpu();
    if (here < 0 || here == core_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (movedAt_ && now - *movedAt_ < kSettlingInterval) return;  // members do not hop between cores
    movedAt_ = now;
    core_ = here;
    const cpu_set_t set = singleCore(here);
    // A member that cannot move stays where it was: it still runs, only without the gain.
    for (const pthread_t member : members_) pthread_setaffinity_np(member, sizeof set, &set);
}

int CoreGroup::core() const { return core_.load(std::memory_order_relaxed); }

void CoreGroup::forget(pthread_t thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(members_.begin(), members_.end(), [&](pthread_t m) { return pthread_equal(m, thread); });
    if (it != members_.end()) members_.erase(it);
}

void CoreGroup::startFree() {
    cpu_set_t own;
    cpu_set_t free;
    if (sched_getaffinity(0, sizeof own, &own) != 0 || !processCores(free)) return;
    if (!CPU_EQUAL(&own, &free)) sched_setaffinity(0, sizeof free, &free);
}

// --- membership ---------------------------------------------------------------------------

CoreGroup::Membership::Membership(Membership&& other) noexcept
    : group_(std::move(other.group_)), thread_(other.thread_), before_(other.before_) {}

CoreGroup::Membership& CoreGroup::Membership::operator=(Membership&& other) noexcept {
    if (this != &other) {
        leave();
        group_ = std::move(other.group_);
        thread_ = other.thread_;
        before_ = other.before_;
    }
    return *this;
}

CoreGroup::Membership::~Membership() { leave(); }

void CoreGroup::Membership::leave() {
    if (!group_) return;
    // Out of the group first, so a settle that runs now no longer moves this thread.
    group_->forget(thread_);
    pthread_setaffinity_np(thread_, sizeof before_, &before_);
    group_.reset();
}

}  // namespace platform
