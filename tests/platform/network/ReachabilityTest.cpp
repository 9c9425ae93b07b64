// test-labels: threads
// Reachability references: forced flags, delivery on a run loop or a queue, the first
// callback of a host name, and failures to make a reference.
#include <atomic>
#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/Reachability.h"

using namespace platform;

namespace {

// The overrides are static and outlive a test, so they are cleared even after a failed assertion.
// Clearing with nullopt removes the forced flags, whereas 0 would force a state with no flag set.
class ReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override {
        Reachability::setForcedFlags(std::nullopt);
        Reachability::setFlagsUnreadable(false);
        Reachability::setCreationFails(false);
    }
};

sockaddr_in anyAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return address;
}

}  // namespace

TEST_F(ReachabilityTest, ForcedChangesReachScheduledCallbacksOnTheirLoop) {
    auto reference = Reachability::createWithAddress(anyAddress());
    ASSERT_TRUE(reference);
    std::vector<uint32_t> seen;
    // Starts true and is only ever and-ed, so a single callback off the main thread leaves it
    // false for good.
    bool onMain = true;
    reference->setCallback([&](uint32_t flags) {
        onMain = onMain && RunLoop::isMainThread();
        seen.push_back(flags);
    });
    reference->scheduleWithRunLoop(RunLoop::main());
    Reachability::setForcedFlags(ReachabilityReachable | ReachabilityIsWWAN);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return seen.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen[0], ReachabilityReachable | ReachabilityIsWWAN);
    EXPECT_EQ(reference->flags(), ReachabilityReachable | ReachabilityIsWWAN);
    EXPECT_TRUE(onMain);

    Reachability::setForcedFlags(ReachabilityReachable | ReachabilityIsWWAN);  // no change: nothing
    reference->unscheduleFromRunLoop();
    Reachability::setForcedFlags(0);  // unscheduled: nothing
    // The predicate is never true, so the loop runs for the whole 50 ms and a stray callback would
    // have time to show up.
    RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(seen.size(), 1u);
    // The flags can still be read without a schedule; unscheduling ends only the callbacks.
    EXPECT_EQ(reference->flags(), 0u);
}

TEST_F(ReachabilityTest, DispatchQueueDeliveryAndHostNames) {
    auto reference = Reachability::createWithName("member.morvanta.test");
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->isHostName());
    // Atomic because the callback runs on the queue while the main thread polls the value.
    std::atomic<int> calls{0};
    auto queue = DispatchQueue::serial("reachability-test");
    std::atomic<bool> onQueue{true};
    reference->setCallback([&](uint32_t) {
        onQueue = onQueue && queue->isCurrent();
        ++calls;
    });
    reference->setDispatchQueue(queue);
    Reachability::setForcedFlags(ReachabilityReachable);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return calls == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(onQueue);

    // Scheduling a host name on a loop brings its first flags as a change.
    auto named = Reachability::createWithName("pos.morvanta.test");
    std::atomic<int> first{0};
    named->setCallback([&](uint32_t) { ++first; });
    // The forced flags were set before this reference was made and don't change afterwards, so the
    // callback can come only from the scheduling.
    named->scheduleWithRunLoop(RunLoop::main());
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return first == 1; }, std::chrono::seconds(5)));
}

TEST_F(ReachabilityTest, UnreadableFlagsAndRefusedReferences) {
    // Made before the switches below are set, so that a valid reference exists whose flags then
    // can't be read.
    auto reference = Reachability::createWithAddress(anyAddress());
    Reachability::setFlagsUnreadable(true);
    EXPECT_FALSE(reference->flags());
    Reachability::setCreationFails(true);
    EXPECT_FALSE(Reachability::createWithAddress(anyAddress()));
    EXPECT_FALSE(Reachability::createWithName("x.test"));
    // Creation is allowed again first, so that the refusal below is due to the empty name alone.
    Reachability::setCreationFails(false);
    EXPECT_FALSE(Reachability::createWithName(""));
}

TEST_F(ReachabilityTest, LoopbackIsAlwaysReachable) {
    sockaddr_in loopback = anyAddress();
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto reference = Reachability::createWithAddress(loopback);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->flags(), ReachabilityReachable | ReachabilityIsLocalAddress);
}
