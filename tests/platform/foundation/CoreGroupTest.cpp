// test-labels: threads
#include "platform/foundation/CoreGroup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"

using namespace platform;

namespace {

// A pid of 0 makes sched_getaffinity report on the calling thread, so the answer depends on which
// thread runs this. The set is cleared first, so a failed call leaves it empty and not undefined.
cpu_set_t ownCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

// On Linux the process id is also the thread id of the first thread, so this reads that thread's
// mask from whichever thread calls it. It stands for the whole process only as long as the first
// thread's own mask is never narrowed.
cpu_set_t processCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(getpid(), sizeof set, &set);
    return set;
}

// The one core the calling thread may run on, or nothing when it may run on several.
std::optional<int> onlyCore() {
    const cpu_set_t set = ownCores();
    if (CPU_COUNT(&set) != 1) return std::nullopt;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set)) return core;
    return std::nullopt;
}

// Runs the body on a new platform thread and returns what it returned.
template <typename Body>
auto onThread(Body body) {
    // The packaged task carries the body's result, or an exception it throws, back to the caller
    // through the future. The thread only borrows the task by reference, so it must be joined
    // before this function returns.
    std::packaged_task<decltype(body())()> task(std::move(body));
    auto result = task.get_future();
    Thread thread("core-group-test", [&task] { task(); });
    thread.join();
    return result.get();
}

TEST(CoreGroupTest, MembersRunOnTheGroupsOneCoreAndLeaveToWhereTheyRanBefore) {
    auto group = CoreGroup::create();
    ASSERT_GE(group->core(), 0);
    const auto [inside, leftToProcessCores] = onThread([&] {
        // The inner block ends the membership before the mask is read again, so `core` shows the
        // thread inside the group and `after` shows it once it has left.
        std::optional<int> core;
        {
            const auto membership = group->join();
            EXPECT_TRUE(membership.placed());
            core = onlyCore();
        }
        const cpu_set_t after = ownCores();
        const cpu_set_t all = processCores();
        return std::make_pair(core, bool(CPU_EQUAL(&after, &all)));
    });
    EXPECT_EQ(inside, group->core());
    EXPECT_TRUE(leftToProcessCores);
}

// A new Linux thread inherits the mask of the thread that creates it, so a child started by a
// member would stay on the group's one core unless the mask is widened again for it.
TEST(CoreGroupTest, AThreadStartedByAMemberRunsWhereTheProcessMayRun) {
    auto group = CoreGroup::create();
    const bool childFree = onThread([&] {
        const auto membership = group->join();
        return onThread([] {
            const cpu_set_t own = ownCores();
            const cpu_set_t all = processCores();
            return bool(CPU_EQUAL(&own, &all));
        });
    });
    EXPECT_TRUE(childFree);
}

TEST(CoreGroupTest, ASerialQueueInAGroupRunsItsBlocksOnTheGroupsCore) {
    auto group = CoreGroup::create();
    auto queue = DispatchQueue::serial("core-group-queue", group);
    std::promise<std::optional<int>> seen;
    queue->async([&] { seen.set_value(onlyCore()); });
    EXPECT_EQ(seen.get_future().get(), group->core());
}

// Two promises fix the order: the member has joined before the group settles elsewhere, and it
// reads its own mask only after that. It never rejoins, so a changed mask must have been set from
// outside the member thread.
TEST(CoreGroupTest, SettlingElsewhereMovesTheMembers) {
    const cpu_set_t all = processCores();
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "the process may run on one core only";
    auto group = CoreGroup::create();
    std::promise<void> joined;
    std::promise<void> settled;
    std::optional<int> memberCore;
    Thread member("core-group-member", [&] {
        const auto membership = group->join();
        joined.set_value();
        settled.get_future().wait();
        memberCore = onlyCore();
    });
    joined.get_future().wait();
    int other = -1;
    // Takes the lowest permitted core that is not the group's: with cores 0 to 3 allowed and the
    // group on 0, this gives 1.
    for (int core = 0; core < CPU_SETSIZE && other < 0; ++core)
        if (CPU_ISSET(core, &all) && core != group->core()) other = core;
    // The pinning happens on a short-lived thread, so the mask of the thread running the test
    // stays as it was.
    onThread([&] {
        cpu_set_t there;
        CPU_ZERO(&there);
        CPU_SET(other, &there);
        sched_setaffinity(0, sizeof there, &there);
        group->settleHere();
        return 0;
    });
    settled.set_value();
    member.join();
    EXPECT_EQ(group->core(), other);
    EXPECT_EQ(memberCore, other);
}

// The test body runs on the process's first thread, whose mask processCores() reads as that of the
// whole process. Placing it would shrink that answer to one core.
TEST(CoreGroupTest, TheFirstThreadIsNeverPlaced) {
    auto group = CoreGroup::create();
    const cpu_set_t before = ownCores();
    {
        const auto membership = group->join();
        EXPECT_FALSE(membership.placed());
    }
    const cpu_set_t after = ownCores();
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
