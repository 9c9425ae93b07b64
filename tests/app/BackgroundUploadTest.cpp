// test-labels: threads
// The offline contactless records go up in the background against the embedded reader and
// payment host: the guard, the busy overlay over the window, one upload at a time holding the
// idle flag, and the stored count following what the reader holds.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/OfflineRecordUpload.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationSimulator.h"
#include "platform/network/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "support/SuitePeers.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace platform;
using pos::GlobleData;
using pos::OfflineRecordUpload;

namespace {

constexpr double kTimeScale = 0.1;
constexpr double kWait = 60 / kTimeScale;
constexpr int kUploadType = 920;

void setStoredCount(int64_t count) { pos::QPbocRecordCount::sharedInstance()->setQPbocRecordCount(count); }
int64_t storedCount() { return pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(); }

class BackgroundUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        peers = pos::test::SuitePeers::start(settings, kTimeScale, &error);
        ASSERT_TRUE(peers) << error;
        LocationSimulator::shared().reset();
        LocationSimulator::shared().setPosition(31.2304, 121.4737);
        auto global = GlobleData::sharedInstance();
        global->setDeviceInfo(
            pos::RDeviceInfo(std::string("R8-EMU-0001"), peers->reader()->identifier().toString(), 1));
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        signIn();
    }
    static void TearDownTestSuite() { pos::test::SuitePeers::stop(peers); }

    // The upload's messages carry a MAC under the keys of a sign-in.
    static void signIn() {
        pos::TradeLaunch launch;
        bool ended = false;
        bool approved = false;
        pos::TradeLaunch::Callbacks callbacks;
        callbacks.success = [&](const pos::TradeResult& r) { ended = true, approved = r.returnCode == "00"; };
        callbacks.failed = [&](const pos::TradeResult&) { ended = true; };
        ASSERT_TRUE(launch.start(pos::CheckInTrade::make(), std::move(callbacks)));
        ASSERT_TRUE(waitFor([&] { return ended; }));
        ASSERT_TRUE(approved);
    }

    void SetUp() override {
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        Reachability::setForcedFlags(ReachabilityReachable);
        auto global = GlobleData::sharedInstance();
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        global->setHasLogin(true);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        upload = std::make_shared<OfflineRecordUpload>();
    }
    void TearDown() override {
        waitFor([&] { return !upload->isRunning(); });
        EXPECT_TRUE(waitFor([] { return !pos::ReaderHold::isHeld(); })) << "the test left the reader held";
        Application::shared().reset();
    }

    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kWait));
    }
    static size_t uploads() { return peers->paymentHost()->journal().messagesOfType(kUploadType).size(); }
    bool overlayShown() const {
        auto hud = pos::ProgressOverlay::HUDForView(window);
        return hud && !hud->isHidden() && hud->labelText() == OfflineRecordUpload::kOverlayText;
    }

    static inline std::unique_ptr<pos::EmbeddedPeers> peers;
    static inline pos::AppSettings settings;
    std::shared_ptr<Window> window;
    std::shared_ptr<OfflineRecordUpload> upload;
};

}  // namespace

// Two records on the reader: one background entry sends both, empties the reader and the
// stored count; a second entry while it runs starts nothing, and no trade can start beside it.
TEST_F(BackgroundUploadTest, EnteringTheBackgroundUploadsEveryRecordOnce) {
    peers->readerHandler()->loadOfflineRecords(2);
    setStoredCount(2);
    const size_t before = uploads();

    ASSERT_TRUE(upload->enterBackground(window));
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 1u);
    EXPECT_FALSE(upload->enterBackground(window));
    EXPECT_EQ(pos::ProgressOverlay::allHUDsForView(window).size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !GlobleData::sharedInstance()->isIDLE(); }));
    EXPECT_FALSE(pos::ReaderHold::take()) << "a trade started beside the upload";
    EXPECT_FALSE(upload->enterBackground(window));

    ASSERT_TRUE(waitFor([&] { return !upload->isRunning(); }));
    EXPECT_EQ(uploads(), before + 2);
    EXPECT_TRUE(peers->readerHandler()->offlineRecords().empty());
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }));
}

// A count left over while the reader holds nothing: the run ends at once and the count
// follows the reader down to 0, so the next background entry starts nothing.
TEST_F(BackgroundUploadTest, StaleCountFollowsTheEmptyReaderToZero) {
    ASSERT_TRUE(peers->readerHandler()->offlineRecords().empty());
    setStoredCount(3);
    const size_t before = uploads();
    ASSERT_TRUE(upload->enterBackground(window));
    ASSERT_TRUE(waitFor([&] { return !upload->isRunning(); }));
    EXPECT_EQ(uploads(), before);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_FALSE(upload->enterBackground(window));
}

TEST_F(BackgroundUploadTest, FetchReportsNewDataAfterTheUpload) {
    peers->readerHandler()->loadOfflineRecords(1);
    setStoredCount(1);
    std::vector<BackgroundFetchResult> results;
    ASSERT_TRUE(upload->performFetch(window, [&](BackgroundFetchResult r) { results.push_back(r); }));
    EXPECT_TRUE(overlayShown());
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector{BackgroundFetchResult::NewData});
    EXPECT_EQ(storedCount(), 0);
    EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u) << "a fetch begins no background task";
}

// The reader refuses to hand over its first record: the fetch reports the failure, the count
// keeps what the reader reported, the record stays and the idle flag comes back.
TEST_F(BackgroundUploadTest, FailedUploadKeepsTheReadersCount) {
    peers->readerHandler()->loadOfflineRecords(2);
    setStoredCount(1);
    constexpr uint8_t kEmv = 0x81;
    constexpr uint8_t kReadRecord = 0x21;
    peers->readerHandler()->addFault(sim::CommandFault::Refusal, sim::CommandTarget{kEmv, kReadRecord, 1});
    std::vector<BackgroundFetchResult> results;
    ASSERT_TRUE(upload->performFetch(window, [&](BackgroundFetchResult r) { results.push_back(r); }));
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector{BackgroundFetchResult::Failed});
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(peers->readerHandler()->offlineRecords().size(), 2u);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_FALSE(upload->isRunning());

    // The next run takes both.
    ASSERT_TRUE(upload->enterBackground(window));
    ASSERT_TRUE(waitFor([&] { return !upload->isRunning(); }));
    EXPECT_TRUE(peers->readerHandler()->offlineRecords().empty());
    EXPECT_EQ(storedCount(), 0);
}

// The system's background time runs out first: the task ends at once and the upload still
// runs to its end.
TEST_F(BackgroundUploadTest, ExpiredBackgroundTimeEndsTheTaskButNotTheUpload) {
    peers->readerHandler()->loadOfflineRecords(1);
    setStoredCount(1);
    ASSERT_TRUE(upload->enterBackground(window));
    Application::shared().expireBackgroundTasks();
    EXPECT_TRUE(upload->isRunning());
    EXPECT_TRUE(waitFor([] { return Application::shared().backgroundTaskCount() == 0; }));
    ASSERT_TRUE(waitFor([&] { return !upload->isRunning(); }));
    EXPECT_TRUE(peers->readerHandler()->offlineRecords().empty());
    EXPECT_EQ(storedCount(), 0);
}

// Each failing condition alone: nothing shown, nothing started, the fetch answered at once.
TEST_F(BackgroundUploadTest, GuardStartsNothing) {
    struct Case {
        const char* name;
        int64_t count;
        bool signedIn;
        bool network;
        bool idle;
        // The last sign-in installed everything it carried.
        bool whole = true;
    };
    const Case cases[] = {
        {"no stored record", 0, true, true, true},
        {"not signed in", 2, false, true, true},
        {"no network", 2, true, false, true},
        {"a trade runs", 2, true, true, false},
        {"a half sign-in", 2, true, true, true, false},
    };
    peers->readerHandler()->loadOfflineRecords(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStoredCount(c.count);
        GlobleData::sharedInstance()->setHasLogin(c.signedIn);
        std::optional<pos::ReaderHold> otherRoad;
        if (!c.idle) {
            otherRoad = pos::ReaderHold::take();
            ASSERT_TRUE(otherRoad);
        }
        GlobleData::sharedInstance()->setSignedIn(c.whole);
        Reachability::setForcedFlags(c.network ? ReachabilityReachable : 0u);
        const size_t before = uploads();

        EXPECT_FALSE(upload->enterBackground(window));
        std::vector<BackgroundFetchResult> results;
        EXPECT_FALSE(upload->performFetch(window, [&](BackgroundFetchResult r) { results.push_back(r); }));
        EXPECT_EQ(results, std::vector{BackgroundFetchResult::NoData});
        EXPECT_FALSE(upload->isRunning());
        EXPECT_EQ(pos::ProgressOverlay::HUDForView(window), nullptr);
        EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);
        RunLoop::main()->runUntil([] { return false; }, seconds(1));
        EXPECT_EQ(uploads(), before);
        EXPECT_EQ(peers->readerHandler()->offlineRecords().size(), 1u);
    }
    GlobleData::sharedInstance()->setSignedIn(true);
}

// The application object hands its background entry to the delegate's upload.
TEST_F(BackgroundUploadTest, DelegateUploadsWhenTheApplicationEntersTheBackground) {
    peers->readerHandler()->loadOfflineRecords(1);
    setStoredCount(1);
    auto delegate = std::make_shared<pos::AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    Application::shared().enterBackground();
    EXPECT_TRUE(delegate->offlineRecordUpload()->isRunning());
    ASSERT_TRUE(waitFor([&] { return !delegate->offlineRecordUpload()->isRunning(); }));
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(peers->readerHandler()->offlineRecords().empty());
}
