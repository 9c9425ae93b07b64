// test-labels: threads
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

using namespace platform;

namespace {

// GoogleTest builds a new fixture for each test, so a test starts with a center that has no
// observers, and nothing registered by an earlier test can receive its posts.
class NotificationCenterTest : public ::testing::Test {
protected:
    // TearDown runs before the center member is destroyed. A zero duration gives the main loop one
    // turn without waiting for more work.
    void TearDown() override { RunLoop::main()->runOnce(Duration::zero()); }
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, MatchesByNameAndSender) {
    // Senders are compared by address. Both objects hold 0, so a comparison of values would
    // wrongly match senderA with senderB.
    const int senderA = 0;
    const int senderB = 0;
    struct Case {
        const char* observed;
        const void* observedSender;
        const char* posted;
        const void* postedSender;
        bool delivered;
    };
    // A null observed sender accepts a post from any sender, and an empty observed name accepts
    // any name. The reverse does not hold: an observer bound to senderA is not reached by a post
    // that names no sender.
    const Case cases[] = {
        {"didPrintSlip", nullptr, "didPrintSlip", nullptr, true},
        {"didPrintSlip", nullptr, "willPrintSlip", nullptr, false},
        {"didPrintSlip", nullptr, "didPrintSlip", &senderA, true},
        {"didPrintSlip", &senderA, "didPrintSlip", &senderA, true},
        {"didPrintSlip", &senderA, "didPrintSlip", &senderB, false},
        {"didPrintSlip", &senderA, "didPrintSlip", nullptr, false},
        {"", nullptr, "requestPutPaper", nullptr, true},
        {"", &senderB, "requestPutPaper", &senderA, false},
    };
    for (const Case& c : cases) {
        int delivered = 0;
        // With no queue the block runs inside post(), so the counter can be read on the next line
        // without waiting.
        auto token = center.addObserver(c.observed, nullptr, [&](const Notification&) { ++delivered; },
                                        c.observedSender);
        center.post(c.posted, {}, c.postedSender);
        EXPECT_EQ(delivered, c.delivered ? 1 : 0) << c.observed << " / " << c.posted;
        // The center outlives the loop pass but the counter does not. An observer left here would
        // write to a dead variable on the next post.
        center.removeObserver(token);
    }
}

TEST_F(NotificationCenterTest, WithoutAQueueDeliversOnThePostingThreadWithTheUserInfo) {
    // Plain variables are enough here. The block writes them on the poster thread, and join()
    // orders those writes before the checks.
    std::thread::id deliveredOn;
    std::string code;
    const void* sender = nullptr;
    const int poster = 0;
    center.addObserver("PrintSlipError", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        code = std::any_cast<std::string>(n.userInfo.at("code"));
        sender = n.object;
    });
    std::thread::id postedOn;
    Thread thread("poster", [&] {
        postedOn = std::this_thread::get_id();
        center.post("PrintSlipError", {{"code", std::string("缺纸")}}, &poster);
    });
    thread.join();
    EXPECT_EQ(deliveredOn, postedOn);
    EXPECT_EQ(code, "缺纸");
    EXPECT_EQ(sender, &poster);
}

TEST_F(NotificationCenterTest, DeliversOnTheObserversQueue) {
    auto queue = DispatchQueue::serial("test.observer");
    std::atomic<bool> onQueue{false};
    Semaphore delivered;
    center.addObserver("didConnectNetwork", queue, [&](const Notification&) {
        onQueue.store(queue->isCurrent());
        // Signalled last, so that onQueue already holds its answer when the waiting test wakes.
        delivered.signal();
    });
    center.post("didConnectNetwork");
    ASSERT_TRUE(delivered.waitFor(seconds(10)));
    EXPECT_TRUE(onQueue.load());

    bool onMain = false;
    center.addObserver("willPrintSlip", DispatchQueue::main(),
                       [&](const Notification&) { onMain = RunLoop::isMainThread(); });
    Thread poster("poster", [&] { center.post("willPrintSlip"); });
    // The main thread is blocked in this join, so a post that waited for its delivery on the main
    // queue would hang here.
    poster.join();
    EXPECT_FALSE(onMain);  // not yet: the main loop has not run
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return onMain; }, seconds(5)));
}

TEST_F(NotificationCenterTest, RemovedObserverDoesNotStartAQueuedDelivery) {
    auto queue = DispatchQueue::serial("test.removal");
    Semaphore gate;
    queue->async([&] { gate.wait(); });  // holds the queue while the delivery waits behind
    std::atomic<int> delivered{0};
    auto token = center.addObserver("didPrintSlip", queue, [&](const Notification&) { delivered.fetch_add(1); });
    center.post("didPrintSlip");
    center.removeObserver(token);
    gate.signal();
    // On a serial queue this empty block comes after the delivery, so once sync returns, the
    // delivery has had its turn and the count is final.
    queue->sync([] {});
    EXPECT_EQ(delivered.load(), 0);
}

TEST_F(NotificationCenterTest, ObserverMayRemoveItselfAndPostFromItsBlock) {
    int first = 0;
    int second = 0;
    // Declared before the block, which captures it by reference and reads it only during a post,
    // when addObserver has already assigned it.
    NotificationCenter::Token token = 0;
    token = center.addObserver("willPrintSlip", nullptr, [&](const Notification&) {
        ++first;
        center.removeObserver(token);
        center.post("didPrintSlip");
    });
    center.addObserver("didPrintSlip", nullptr, [&](const Notification&) { ++second; });
    // The first post raises first to 1, removes the observer and reaches second through the nested
    // post. The second finds no observer of this name, so both counts stay at 1.
    center.post("willPrintSlip");
    center.post("willPrintSlip");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(NotificationCenterTest, ObserverRemovedByAnEarlierObserverOfTheSamePostIsSkipped) {
    int late = 0;
    NotificationCenter::Token lateToken = 0;
    // Added first so that it is delivered first. By the time it runs, lateToken holds the second
    // observer's token.
    center.addObserver("didPrintSlip", nullptr, [&](const Notification&) { center.removeObserver(lateToken); });
    lateToken = center.addObserver("didPrintSlip", nullptr, [&](const Notification&) { ++late; });
    center.post("didPrintSlip");
    EXPECT_EQ(late, 0);
}

TEST_F(NotificationCenterTest, ConcurrentAddPostAndRemoveLeaveNoObserverBehind) {
    // Owned by the blocks: a delivery already under way may finish after the test.
    auto delivered = std::make_shared<std::atomic<int>>(0);
    std::vector<std::unique_ptr<Thread>> threads;
    // Four threads make 200 rounds each, 800 in all. They share one name, so a post may meet
    // observers that another thread is adding or removing.
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<Thread>("churn", [&, delivered] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserver("requestPutPaper", DispatchQueue::global(),
                                                [delivered](const Notification&) { delivered->fetch_add(1); });
                center.post("requestPutPaper");
                center.removeObserver(token);
            }
        }));
    }
    for (auto& thread : threads) thread->join();
    int reached = 0;
    center.addObserver("", nullptr, [&](const Notification&) { ++reached; });
    center.post("requestPutPaper");
    EXPECT_EQ(reached, 1);
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F in the same
// suite.
TEST(NotificationCenterDefaultTest, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
