// test-labels: threads
// The offline contactless records screen against the emulated reader and the payment host,
// whose journal is the money oracle: the reader's records listed in the order read, the upload
// of all, an upload that stops at the second record and the retry of what is left, a reader
// without records or failing while read; and the cell's texts from well-formed and broken
// reader fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/GlobleData.h"
#include "core/TradeError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/HeldRequest.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadAllTradeByTips.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/QPbocRecordTableViewCell.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/UploadQPbocViewController.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace pos;
using platform::UIDriver;
using sim::CommandFault;
using sim::CommandTarget;

namespace {

const std::string kUploadQPbocViewControllerCard = "6222021234567890128";
const std::string kMaskedCard = "卡号:622202*********0128";

class UploadQPbocViewControllerTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        openWindow();
    }
    void TearDown() override {
        SignedInScreenSuite::TearDown();
        platform::Storyboard::clearRegistry();
    }

    // Opens the screen the way the products screen does: the scene of its storyboard, pushed.
    void open() {
        UploadQPbocViewController::registerScene();
        auto scene = platform::Storyboard::named(UploadQPbocViewController::kStoryboard)
                         ->instantiateViewController(UploadQPbocViewController::kSceneIdentifier);
        screen = std::dynamic_pointer_cast<UploadQPbocViewController>(scene);
        ASSERT_TRUE(screen);
        navigation = std::make_shared<platform::NavigationController>(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
    }
    // Opens the screen and waits until the reader's records are listed.
    void openAndList() {
        open();
        ASSERT_TRUE(trade_test::runUntil([&] { return !screen->uploadButton()->isHidden(); }));
        ASSERT_TRUE(waitForHUDHidden());
    }
    // Hidden and faded out: until its fade has ended the HUD takes every touch.
    bool waitForHUDHidden() {
        return trade_test::runUntil([&] { return !screen->HUD()->isShowing(); }) && runPastAnimationsBegun();
    }
    // Presses the upload button and waits until the trade has handed back what is left.
    void uploadAndWait(size_t left) {
        ASSERT_TRUE(UIDriver::tap(screen->uploadButton()));
        ASSERT_TRUE(trade_test::runUntil([&] {
            return screen->qpbocUploadAllTradeByTips()->hasEnded() && screen->qpbocRecords().size() == left &&
                   screen->qpbocRecordsCount() == static_cast<int>(left) && !screen->HUD()->isShowing();
        }));
    }

    // The amounts of the rows on screen, top to bottom.
    std::vector<std::string> shownAmounts() {
        window->layoutIfNeeded();
        std::vector<std::string> amounts;
        const auto table = screen->recordsTableView();
        for (int row = 0; row < table->numberOfRows(0); ++row) {
            auto cell = std::dynamic_pointer_cast<QPbocRecordTableViewCell>(table->cellForRow({0, row}));
            amounts.push_back(cell ? cell->amountLabel()->text() : "(off screen)");
        }
        return amounts;
    }
    std::vector<std::string> uploadedAmounts() const {
        std::vector<std::string> amounts;
        for (const auto& request : requestsOfType(920)) amounts.push_back(request["amount"].get<std::string>());
        return amounts;
    }
    // Leaves the screen as going back does: the screen is let go.
    void leave() {
        window->setRootViewController(std::make_shared<platform::ViewController>());
        navigation.reset();
        screen.reset();
    }
    // The HUD is up, fully opaque and on top: a finger on the upload button meets the HUD, not
    // the navigation view or the button under it.
    bool HUDSeen() const {
        const auto& hud = screen->HUD();
        if (!hud->isShowing() || hud->isHidden() || hud->isLeaving() || hud->alpha() < 0.99) return false;
        if (hud->window() != window.get()) return false;
        const auto& button = screen->uploadButton();
        const auto hit = window->hitTest(button->convertPointTo(button->bounds().center(), nullptr), nullptr);
        return hit && (hit == hud || hit->isDescendantOf(hud.get()));
    }
    // Runs until every animation begun so far has ended, a fade's end included.
    static bool runPastAnimationsBegun() {
        const auto due = platform::AnimationScheduler::main().lastDueTime();
        const double left = std::max(0.0, platform::toSeconds(due - platform::Clock::now()));
        const auto passed = std::make_shared<bool>(false);
        // Due after the latest of them, so it runs after their ends.
        platform::AnimationScheduler::main().schedule(left + 0.01, [passed] { *passed = true; });
        return trade_test::runUntil([&] { return *passed; });
    }
    static bool idle() { return GlobleData::sharedInstance()->isIDLE(); }
    static int32_t storedCount() { return QPbocRecordCount::sharedInstance()->getQPbocRecordCount(); }

    std::shared_ptr<UploadQPbocViewController> screen;
};

}  // namespace

// Pressed again during a slow upload, the button starts nothing: the screen is pushed as the
// products screen pushes it, so its HUD lies over the navigation view, and the press comes
// while the retry after a failed upload waits for the host. One run: each record goes up once
// more, the latest first, and the host books each once.
TEST_F(UploadQPbocViewControllerTest, APressDuringTheUploadNeverStartsTheRunAgain) {
    reader->loadOfflineRecords(2);
    UploadQPbocViewController::registerScene();
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    screen = std::dynamic_pointer_cast<UploadQPbocViewController>(
        platform::Storyboard::named(UploadQPbocViewController::kStoryboard)
            ->instantiateViewController(UploadQPbocViewController::kSceneIdentifier));
    ASSERT_TRUE(screen);
    navigation->pushViewController(screen, true);
    ASSERT_TRUE(trade_test::runUntil([&] { return !screen->uploadButton()->isHidden(); }));
    ASSERT_TRUE(waitForHUDHidden());
    host.tradeService().scripts().declineNext(920, "96");
    uploadAndWait(2);

    trade_test::HeldRequest slowHost(host, 920);
    const size_t arrived = host.trade().receivedRequests().size();
    ASSERT_TRUE(waitForHUDHidden());
    ASSERT_TRUE(UIDriver::tap(screen->uploadButton()));
    // From the press's first show until the last record's upload has reached the host, which
    // comes after the answer to the first, the HUD is seen, whatever the failed upload's hide
    // still fades.
    ASSERT_TRUE(trade_test::runUntil([&] { return screen->HUD()->isShowing(); }));
    int unseen = 0;
    const auto noteUnseen = [&] { unseen += HUDSeen() ? 0 : 1; };
    noteUnseen();
    // The retry's first upload has reached the host, which holds it.
    ASSERT_TRUE(trade_test::runUntil([&] {
        noteUnseen();
        return host.trade().receivedRequests().size() > arrived;
    }));
    ASSERT_TRUE(runPastAnimationsBegun());
    noteUnseen();
    EXPECT_EQ(unseen, 0) << "the HUD went while the host held the upload";
    // The press a vanished HUD lets through while the host holds the upload.
    screen->uploadButton()->sendActionsForControlEvents(platform::TouchUpInside);
    slowHost.forward();
    ASSERT_TRUE(trade_test::runUntil([&] {
        noteUnseen();
        return requestsOfType(920).size() == 3;
    }));
    EXPECT_EQ(unseen, 0) << "the HUD went before the upload's answer arrived";
    ASSERT_TRUE(trade_test::runUntil([&] {
        return screen->qpbocUploadAllTradeByTips()->hasEnded() && screen->qpbocRecords().empty() &&
               reader->offlineRecords().empty();
    }));
    trade_test::runUntil([] { return false; }, 1);

    EXPECT_EQ(uploadedAmounts(), (std::vector<std::string>{"000000000200", "000000000200", "000000000100"}));
    EXPECT_EQ(host.journal().netDebit(kUploadQPbocViewControllerCard), 300);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(screen->uploadButton()->isHidden());
}

// The host refuses the latest record for good ("51"): it leaves the reader and the list of
// records to upload, and shows below them marked refused and counted in the header; the others
// go up. Neither another press nor the screen opened again sends it again: it stays listed as
// refused.
TEST_F(UploadQPbocViewControllerTest, RecordRefusedForGoodShowsRefusedAndIsNotSentAgain) {
    reader->loadOfflineRecords(3);
    openAndList();
    host.tradeService().scripts().declineNext(920, "51");

    uploadAndWait(0);

    const auto shownRefused = [&] {
        window->layoutIfNeeded();
        const auto table = screen->recordsTableView();
        EXPECT_EQ(table->numberOfRows(0), 1);
        auto cell = std::dynamic_pointer_cast<QPbocRecordTableViewCell>(table->cellForRow({0, 0}));
        EXPECT_TRUE(cell && cell->amountLabel()->text() == "￥ 3.00" && !cell->refusalLabel()->isHidden());
        EXPECT_TRUE(UIDriver::isTextVisible("已拒绝 51"));
        EXPECT_TRUE(screen->uploadButton()->isHidden());
        EXPECT_TRUE(UIDriver::isTextVisible("最近1笔非接交易")) << "the count names every row listed";
    };
    shownRefused();
    EXPECT_TRUE(reader->offlineRecords().empty());
    EXPECT_EQ(uploadedAmounts(), (std::vector<std::string>{"000000000300", "000000000200", "000000000100"}));
    EXPECT_EQ(host.journal().netDebit(kUploadQPbocViewControllerCard), 300);
    EXPECT_EQ(storedCount(), 0);
    render("upload_qpboc_refused.png");

    screen->upload();  // the hidden button's action, had it been pressed
    leave();
    ASSERT_TRUE(trade_test::runUntil(idle));
    open();
    // The count's progress text comes before the end of the reading, which hides the HUD.
    ASSERT_TRUE(trade_test::runUntil(
        [&] { return screen->HUD()->label()->text() == "获取脱机流水数目" && !screen->HUD()->isShowing(); }));
    shownRefused();
    EXPECT_EQ(uploadedAmounts().size(), 3u);
}

// The reader reads its records from index 3 down to 1; index 1 is the latest (3.00).
TEST_F(UploadQPbocViewControllerTest, ListsTheReaderRecordsInTheOrderReadUnderTheirCount) {
    reader->loadOfflineRecords(3);
    openAndList();

    EXPECT_EQ(shownAmounts(), (std::vector<std::string>{"￥ 1.00", "￥ 2.00", "￥ 3.00"}));
    EXPECT_EQ(screen->qpbocRecordsCount(), 3);
    EXPECT_TRUE(UIDriver::isTextVisible("最近3笔非接交易"));
    EXPECT_TRUE(UIDriver::isTextVisible(kMaskedCard));
    EXPECT_EQ(storedCount(), 3);
    // Nothing leaves the terminal before the operator asks.
    EXPECT_TRUE(requestsOfType(920).empty());
    EXPECT_EQ(reader->offlineRecords().size(), 3u);
    render("upload_qpboc_listed.png");
}

TEST_F(UploadQPbocViewControllerTest, UploadOfAllLeavesNoRecordAndTheStoredCountAtZero) {
    reader->loadOfflineRecords(3);
    openAndList();

    uploadAndWait(0);

    EXPECT_TRUE(screen->uploadButton()->isHidden());
    EXPECT_TRUE(UIDriver::isTextVisible("最近0笔非接交易"));
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(reader->offlineRecords().empty());
    // Newest first, each booked once.
    EXPECT_EQ(uploadedAmounts(), (std::vector<std::string>{"000000000300", "000000000200", "000000000100"}));
    EXPECT_EQ(host.journal().netDebit(kUploadQPbocViewControllerCard), 600);
    render("upload_qpboc_all_uploaded.png");
}

// The second upload's request cannot get its MAC (the first upload used two: request and
// answer): the run stops there, the two older records stay listed and are uploaded on the
// next press, the last one first.
TEST_F(UploadQPbocViewControllerTest, UploadStoppedAtTheSecondRecordLeavesTheRestForAnotherPress) {
    reader->loadOfflineRecords(3);
    openAndList();
    reader->addFault(CommandFault::Refusal, CommandTarget::mac(3));

    uploadAndWait(2);

    EXPECT_EQ(shownAmounts(), (std::vector<std::string>{"￥ 1.00", "￥ 2.00"}));
    EXPECT_TRUE(UIDriver::isTextVisible("最近2笔非接交易"));
    EXPECT_FALSE(screen->uploadButton()->isHidden());
    EXPECT_EQ(host.journal().netDebit(kUploadQPbocViewControllerCard), 300);
    EXPECT_EQ(reader->offlineRecords().size(), 2u);
    EXPECT_EQ(storedCount(), 2);
    render("upload_qpboc_stopped_at_second.png");

    uploadAndWait(0);

    EXPECT_EQ(uploadedAmounts(), (std::vector<std::string>{"000000000300", "000000000200", "000000000100"}));
    EXPECT_EQ(host.journal().netDebit(kUploadQPbocViewControllerCard), 600);
    EXPECT_TRUE(screen->uploadButton()->isHidden());
    EXPECT_EQ(storedCount(), 0);
}

// After a sign-in that did not install everything the screen reads no record from the reader
// and sends none to the host, and says why, as every road that starts a trade does; with the
// settings unreadable as well it says that instead.
TEST_F(UploadQPbocViewControllerTest, AfterAHalfSignInNeitherTheReaderNorTheHostIsAsked) {
    const struct {
        const char* name;
        bool settingsUnreadable;
        const char* code;
    } cases[] = {{"half sign-in", false, TradeLaunch::kCodeNotSignedIn},
                 {"and the settings unreadable", true, TradeLaunch::kCodeSettingsUnreadable}};
    reader->loadOfflineRecords(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobleData::sharedInstance()->setSignedIn(false);
        std::optional<trade_test::DefaultsUnreadableAtStart> unreadable;
        if (c.settingsUnreadable) {
            ASSERT_TRUE(unreadable.emplace().active());
        }
        const int readerCommands = reader->commandCount();
        const size_t hostMessages = host.journal().messages().size();
        const std::string description = TradeError::getTradeErrorDesc(c.code);
        const std::string refusal = description.substr(0, description.find('\n'));
        open();
        // Whichever comes first: a refusal, or the reader asked for its records.
        const auto refusalShown = [] {
            for (const char* code : {TradeLaunch::kCodeNotSignedIn, TradeLaunch::kCodeSettingsUnreadable})
                if (UIDriver::isTextVisible(std::string("[") + code + "]")) return true;
            return false;
        };
        ASSERT_TRUE(trade_test::runUntil([&] { return refusalShown() || reader->commandCount() != readerCommands; }));
        EXPECT_EQ(reader->commandCount(), readerCommands) << "the reader was asked";
        EXPECT_TRUE(UIDriver::isTextVisible(refusal));
        render(std::string("upload_qpboc_refused_") + (c.settingsUnreadable ? "unreadable" : "half") + ".png");
        ASSERT_TRUE(UIDriver::pressAlertButton("好"));
        EXPECT_TRUE(screen->uploadButton()->isHidden());
        trade_test::runUntil([] { return false; }, 1);
        EXPECT_EQ(reader->commandCount(), readerCommands);
        EXPECT_EQ(host.journal().messages().size(), hostMessages);
        EXPECT_EQ(reader->offlineRecords().size(), 2u);
    }
}

// Another trade holds the idle flag: the screen starts no trade and asks the reader nothing,
// says why, and leaves the flag to the trade that holds it.
TEST_F(UploadQPbocViewControllerTest, WhileAnotherTradeRunsTheReaderIsNotAsked) {
    reader->loadOfflineRecords(2);
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    const int readerCommands = reader->commandCount();
    open();
    // Whichever comes first: the busy text, or the reader asked for its records.
    ASSERT_TRUE(trade_test::runUntil(
        [&] { return UIDriver::isTextVisible(TradeLaunch::kBusyText) || reader->commandCount() != readerCommands; }));
    EXPECT_EQ(reader->commandCount(), readerCommands) << "the reader was asked";
    EXPECT_EQ(screen->qpbocUploadAllTradeByTips(), nullptr) << "a trade was started";
    EXPECT_TRUE(screen->uploadButton()->isHidden());

    leave();
    // Whatever leaving the screen posted has run once this has.
    bool drained = false;
    platform::DispatchQueue::main()->async([&drained] { drained = true; });
    ASSERT_TRUE(trade_test::runUntil([&] { return drained; }));
    EXPECT_FALSE(idle()) << "the screen gave back a flag it had not taken";
    EXPECT_EQ(reader->commandCount(), readerCommands);
    EXPECT_EQ(reader->offlineRecords().size(), 2u);
}

// The run is a trade like any other: from the reading, through the list shown, to the end of
// its upload it holds the idle flag, so that no other trade changes the reader's records
// between the list and the upload that deletes them. Leaving the listed screen ends the run,
// and so does the end of the upload; either gives the flag back.
TEST_F(UploadQPbocViewControllerTest, TheRunHoldsTheIdleFlagUntilTheScreenGoesOrItsUploadEnds) {
    reader->loadOfflineRecords(2);
    openAndList();
    EXPECT_FALSE(idle()) << "another trade could change the records listed";
    leave();
    EXPECT_TRUE(trade_test::runUntil(idle)) << "leaving the listed screen kept the flag";
    EXPECT_EQ(reader->offlineRecords().size(), 2u);

    openAndList();
    EXPECT_FALSE(idle());
    uploadAndWait(0);
    EXPECT_TRUE(trade_test::runUntil(idle)) << "the upload's end kept the flag";
    EXPECT_TRUE(reader->offlineRecords().empty());
}

TEST_F(UploadQPbocViewControllerTest, ReaderWithoutRecordsKeepsTheButtonHidden) {
    platform::UserDefaults::standard().setInteger("QPbocRecordCount", 5);
    open();
    // The count's progress text comes before the end of the reading, which hides the HUD.
    ASSERT_TRUE(trade_test::runUntil(
        [&] { return screen->HUD()->label()->text() == "获取脱机流水数目" && !screen->HUD()->isShowing(); }));

    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(screen->uploadButton()->isHidden());
    EXPECT_TRUE(screen->qpbocRecords().empty());
    EXPECT_TRUE(UIDriver::isTextVisible("最近0笔非接交易"));

    // Leaving the screen takes its HUD off the window.
    std::weak_ptr<ProgressOverlay> hud = screen->HUD();
    window->setRootViewController(std::make_shared<platform::ViewController>());
    navigation.reset();
    screen.reset();
    trade_test::runUntil([&] { return hud.expired(); }, 10);
    EXPECT_TRUE(hud.expired());
}

// The second read fails: the first record stays listed under the count 1, the button hidden.
TEST_F(UploadQPbocViewControllerTest, ReadingThatFailsKeepsWhatWasReadWithoutTheButton) {
    reader->loadOfflineRecords(3);
    reader->addFault(CommandFault::Refusal, CommandTarget::recordRead(2));
    open();
    ASSERT_TRUE(trade_test::runUntil([&] { return screen->qpbocRecordsCount() == 1; }));
    EXPECT_TRUE(waitForHUDHidden());

    EXPECT_EQ(shownAmounts(), std::vector<std::string>{"￥ 1.00"});
    EXPECT_TRUE(screen->uploadButton()->isHidden());
    EXPECT_TRUE(requestsOfType(920).empty());
}

// The reader's fields are cut only as far as their digits go: a short or broken field never
// makes the cell read past its end, and an amount that is not whole shows nothing.
TEST(QPbocRecordTableViewCellTexts, FieldsAreCheckedBeforeTheyAreCut) {
    struct Case {
        std::optional<std::string> date, time, amount, pan;
        QPbocRecordTableViewCell::Texts expected;
    };
    const std::vector<Case> cases = {
        {"150305", "143005", "000000000250", kUploadQPbocViewControllerCard, {"2015", "03-05", "14:30:05", "￥ 2.50", kMaskedCard}},
        {"250", "14", "250", kUploadQPbocViewControllerCard, {"2025", "0", "14", "￥ 2.50", kMaskedCard}},
        {"1503", "1430", "1", kUploadQPbocViewControllerCard, {"2015", "03", "14:30", "￥ 0.01", kMaskedCard}},
        {"1", "1", "", "", {"", "", "1", "", "卡号:"}},
        {"15A305", "14:30:05", "2.50", "1234", {"2015", "", "14", "", "卡号:"}},
        {"１５0305", "", "0000000002500", "622202123456", {"", "", "", "", "卡号:****3456"}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"", "", "", "", "卡号:"}},
        {"15030599",
         "1430059",
         "25x",
         "62220212345678901",
         {"2015", "03-05", "14:30:05", "", "卡号:622202*******8901"}},
    };
    for (const auto& each : cases) {
        KLC_QPOBCReadRecord record;
        record.date = each.date;
        record.time = each.time;
        record.amount = each.amount;
        record.pan = each.pan;
        const auto texts = QPbocRecordTableViewCell::textsFor(record);
        const std::string label =
            each.date.value_or("(none)") + " " + each.time.value_or("(none)") + " " + each.amount.value_or("(none)");
        EXPECT_EQ(texts.year, each.expected.year) << label;
        EXPECT_EQ(texts.date, each.expected.date) << label;
        EXPECT_EQ(texts.time, each.expected.time) << label;
        EXPECT_EQ(texts.amount, each.expected.amount) << label;
        EXPECT_EQ(texts.pan, each.expected.pan) << label;
    }
}
