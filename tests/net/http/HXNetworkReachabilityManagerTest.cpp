// test-labels: threads
// Reachability: the status of every flag combination, changes delivered on the main
// queue with their notification, host-name managers waiting for the first callback, and
// the second monitor's queries and texts.
#include <atomic>
#include <gtest/gtest.h>

#include "net/http/HXNetworkReachabilityManager.h"
#include "net/http/ReachabilityMonitor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using namespace pos;
using namespace platform;

namespace {

// The forced flags and failure switches are static, so they would leak from one test into the
// next. TearDown resets them even when an ASSERT has left the test early.
class ReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override {
        Reachability::setForcedFlags(std::nullopt);
        Reachability::setFlagsUnreadable(false);
        Reachability::setCreationFails(false);
    }
    // Runs the main loop until the predicate holds, for ten seconds at most, and returns whether
    // it did. Callbacks queued for the main thread can't arrive while a test blocks that thread,
    // so tests wait through this and never by sleeping.
    static bool runMainUntil(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, std::chrono::seconds(10));
    }
};

}  // namespace

TEST_F(ReachabilityTest, StatusForFlagsTable) {
    // 0x4 beside 0x2 turns a reachable result into not reachable. Adding 0x20 or 0x8 restores it,
    // and 0x10 on top takes it away again: 0x2, 0x4, 0x20 and 0x10 together give NotReachable.
    const std::pair<uint32_t, HXNetworkReachabilityStatus> cases[] = {
        {0x2, HXNetworkReachabilityStatusReachableViaWiFi},
        {0x2 | 0x40000, HXNetworkReachabilityStatusReachableViaWWAN},
        {0x2 | 0x4, HXNetworkReachabilityStatusNotReachable},
        {0x2 | 0x4 | 0x20, HXNetworkReachabilityStatusReachableViaWiFi},
        {0x2 | 0x4 | 0x8, HXNetworkReachabilityStatusReachableViaWiFi},
        {0x2 | 0x4 | 0x20 | 0x10, HXNetworkReachabilityStatusNotReachable},
        {0, HXNetworkReachabilityStatusNotReachable},
    };
    // The failing flags are printed in decimal, so 0x36 shows as 54.
    for (const auto& [flags, status] : cases) EXPECT_EQ(HXReachabilityStatusForFlags(flags), status) << flags;
    EXPECT_EQ(HXStringFromReachabilityStatus(-1), "Unknown");
    EXPECT_EQ(HXStringFromReachabilityStatus(1), "Reachable via WWAN");
}

TEST_F(ReachabilityTest, ChangesArriveOnTheMainQueueWithTheirNotification) {
    // Forced before monitoring starts, so the first status delivered is already the Wi-Fi one.
    Reachability::setForcedFlags(0x2);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    auto manager = HXNetworkReachabilityManager::managerForAddress(address);
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Unknown");
    EXPECT_FALSE(manager->isReachable());

    std::vector<HXNetworkReachabilityStatus> seen;
    std::atomic<bool> offMain{false};
    manager->setReachabilityStatusChangeBlock([&](HXNetworkReachabilityStatus status) {
        // Recorded in an atomic and checked at the end, because a callback on the wrong thread
        // would write it from there.
        if (!RunLoop::isMainThread()) offMain = true;
        seen.push_back(status);
    });
    std::vector<long> notified;
    auto token = NotificationCenter::defaultCenter().addObserver(
        HXNetworkingReachabilityDidChangeNotification, nullptr, [&](const Notification& note) {
            if (!RunLoop::isMainThread()) offMain = true;
            // The any_cast needs the stored value to be exactly a long; an int or the enum type
            // would throw.
            notified.push_back(std::any_cast<long>(note.userInfo.at(HXNetworkingReachabilityNotificationStatusItem)));
        });

    manager->startMonitoring();
    ASSERT_TRUE(runMainUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], HXNetworkReachabilityStatusReachableViaWiFi);  // the first status posts nothing
    EXPECT_TRUE(manager->isReachableViaWiFi());

    Reachability::setForcedFlags(0x2 | 0x40000);
    // Waits for the block and the notification together, so the test does not depend on which of
    // them comes first.
    ASSERT_TRUE(runMainUntil([&] { return seen.size() == 2 && notified.size() == 1; }));
    EXPECT_EQ(seen[1], HXNetworkReachabilityStatusReachableViaWWAN);
    EXPECT_EQ(notified[0], HXNetworkReachabilityStatusReachableViaWWAN);
    EXPECT_TRUE(manager->isReachableViaWWAN());

    manager->stopMonitoring();
    Reachability::setForcedFlags(0);
    // The predicate never holds, so the loop turns for the full 50 ms and gives a stray callback
    // time to show up.
    RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(seen.size(), 2u);  // stopped: the last status stays
    EXPECT_EQ(manager->networkReachabilityStatus(), HXNetworkReachabilityStatusReachableViaWWAN);
    EXPECT_FALSE(offMain);
    // The observer holds references to locals of this test and must be gone before they are.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ReachabilityTest, HostNameManagerWaitsForThePlatformsFirstCallback) {
    Reachability::setForcedFlags(0x2);
    auto manager = HXNetworkReachabilityManager::managerForDomain("member.morvanta.test");
    int calls = 0;
    manager->setReachabilityStatusChangeBlock([&](HXNetworkReachabilityStatus) { ++calls; });
    manager->startMonitoring();
    // The main loop has not turned since startMonitoring, so the status is still unknown although
    // the flags are already forced.
    EXPECT_EQ(manager->networkReachabilityStatus(), HXNetworkReachabilityStatusUnknown);
    ASSERT_TRUE(runMainUntil([&] { return calls == 1; }));
    EXPECT_EQ(manager->networkReachabilityStatus(), HXNetworkReachabilityStatusReachableViaWiFi);
}

TEST_F(ReachabilityTest, UnreadableFlagsAndMissingReferences) {
    // Flags that can't be read must be reported as not reachable. The block still gets its call,
    // and the status does not stay unknown.
    Reachability::setFlagsUnreadable(true);
    auto manager = HXNetworkReachabilityManager::managerForAddress(sockaddr_in{});
    bool called = false;
    manager->setReachabilityStatusChangeBlock([&](HXNetworkReachabilityStatus status) {
        called = true;
        EXPECT_EQ(status, HXNetworkReachabilityStatusNotReachable);
    });
    manager->startMonitoring();
    ASSERT_TRUE(runMainUntil([&] { return called; }));
    Reachability::setFlagsUnreadable(false);

    // The two classes differ when the platform reference can't be made: the manager's factory
    // still returns an object that can be started and stays unknown, while the monitor's factory
    // returns null.
    Reachability::setCreationFails(true);
    auto orphan = HXNetworkReachabilityManager::managerForDomain("nowhere.test");
    orphan->startMonitoring();
    EXPECT_EQ(orphan->networkReachabilityStatus(), HXNetworkReachabilityStatusUnknown);
    EXPECT_FALSE(ReachabilityMonitor::reachabilityWithHostname("nowhere.test"));
}

TEST_F(ReachabilityTest, MonitorQueriesAndTexts) {
    auto monitor = ReachabilityMonitor::reachabilityForInternetConnection();
    ASSERT_TRUE(monitor);
    // The notifier is not started in this test. The queries follow each newly forced value, so
    // they don't rest on a status stored when the monitor was made.
    Reachability::setForcedFlags(0x2 | 0x1 | 0x4);
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_TRUE(monitor->connectionRequired());

    Reachability::setForcedFlags(0x2 | 0x40000);
    // Switching this off changes the verdict, the status and its text. isReachableViaWWAN and the
    // flag letters go on describing the flags themselves.
    monitor->reachableOnWWAN = false;
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachabilityMonitor::NotReachable);
    EXPECT_EQ(monitor->currentReachabilityString(), "No Connection");
    EXPECT_TRUE(monitor->isReachableViaWWAN());
    EXPECT_EQ(monitor->currentReachabilityFlags(), "WR -------");
    monitor->reachableOnWWAN = true;
    EXPECT_EQ(monitor->currentReachabilityString(), "Cellular");

    Reachability::setForcedFlags(0);
    EXPECT_EQ(monitor->currentReachabilityFlags(), "-- -------");
    Reachability::setForcedFlags(0x4 | 0x10);
    EXPECT_TRUE(monitor->isInterventionRequired());
    EXPECT_FALSE(monitor->isConnectionOnDemand());
    // 0x7003F has nine bits set, six low and three high, and the text shows nine letters, so no
    // position is left as a dash.
    EXPECT_EQ(ReachabilityMonitor::flagsText(0x7003F), "WR ctiCDld");
}

TEST_F(ReachabilityTest, MonitorCallsItsBlocksOnItsOwnQueueAndNotifiesOnMain) {
    auto monitor = ReachabilityMonitor::reachabilityForLocalWiFi();
    ASSERT_TRUE(monitor);
    // Atomic because the blocks run on the monitor's queue while the predicates read them on the
    // main thread. The notes counter can be a plain int, as its notifications arrive on the main
    // thread.
    std::atomic<int> reachable{0}, unreachable{0};
    std::atomic<bool> blockOnMain{false};
    monitor->setReachableBlock([&](ReachabilityMonitor&) {
        blockOnMain = blockOnMain || RunLoop::isMainThread();
        ++reachable;
    });
    monitor->setUnreachableBlock([&](ReachabilityMonitor&) { ++unreachable; });
    int notes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, nullptr, [&](const Notification&) { ++notes; }, monitor.get());
    ASSERT_TRUE(monitor->startNotifier());
    Reachability::setForcedFlags(0x2);
    // The block and the notification travel through different queues, so neither alone shows that
    // the other has arrived.
    ASSERT_TRUE(runMainUntil([&] { return reachable == 1 && notes == 1; }));
    Reachability::setForcedFlags(0);
    ASSERT_TRUE(runMainUntil([&] { return unreachable == 1 && notes == 2; }));
    monitor->stopNotifier();
    Reachability::setForcedFlags(0x2);
    // Leaves 50 ms for a late callback. The flags went back to 0x2, so a monitor still running
    // would raise the count to 2.
    RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(reachable, 1);
    EXPECT_FALSE(blockOnMain);
    NotificationCenter::defaultCenter().removeObserver(token);
}
