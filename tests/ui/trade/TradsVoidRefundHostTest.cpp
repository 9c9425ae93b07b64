// A sale voided from the trade records against the emulated reader and payment host: the
// member system lists the sale the host approved from the host's own journal, the manager's
// password is checked, and the journal shows the sale voided (the card back where it was, the
// records marking it) or partly refunded.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "net/http/MemberSystemManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/MemberServer.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradsView.h"

using namespace pos;
using platform::UIDriver;

namespace {

constexpr const char* kTradsVoidRefundHostOperator = "13800000001";

// Runs the records tab against a payment host, a reader and a member server living in the test
// process. The tests share one flow: sell through a real trade, list the sale, act on its row
// through voidRefund(), then check the requests the host got and its journal.
class TradsVoidRefundHostTest : public trade_test::SignedInSuite {
protected:
    void SetUp() override {
        SignedInSuite::SetUp();
        sim::MemberServer::Options options;
        // Port 0 lets the system pick a free port, so the real number is known only after start()
        // and is read back with port() below.
        options.port = 0;
        member = std::make_unique<sim::MemberServer>(options);
        // The ledger reads the same journal the host writes, so a sale, void or refund booked by
        // the host turns up in the member server's list without being added by hand.
        member->setLedger(std::make_shared<sim::JournalLedger>(host.journal()));
        ASSERT_TRUE(member->start());
        MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", member->port());
        platform::Application::shared().reset();
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        HostSettings::shared().setTradePort(host.trade().port());
        auto globals = GlobleData::sharedInstance();
        globals->setLogin_appcd("10000");
        globals->setLogin_appver(std::string(GlobleData::kAppVersion));
        globals->setLogin_hwver("R8-1.0.2");
        globals->setLogin_devicecd("SN20261212");
        globals->setLogin_username(std::string(kTradsVoidRefundHostOperator));
        globals->setLogin_password("123456");
        // The sign repeats the app code, version, device code and operator set above, joined by
        // "|". A change to one of those values has to be made here too.
        globals->setLogin_sign("10000|" + std::string(GlobleData::kAppVersion) + "|SN20261212|" + kTradsVoidRefundHostOperator);
        globals->setDeviceInfo(RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1));
        // The hold on the reader outlives a single test. If it were still taken here, a void or
        // refund would start nothing and the failure would show up far from its cause.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
    }
    void TearDown() override {
        navigation.reset();
        window.reset();
        screen_.reset();
        platform::Application::shared().reset();
        HostSettings::shared().reset();
        member->stop();
    }

    void showRecords() {
        screen_ = TradsView::create();
        // Set before the window shows the screen, so that its first appearance asks for the list.
        screen_->isNeedRefresh = true;
        navigation = std::make_shared<platform::NavigationController>(screen_);
        window = std::make_shared<platform::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // A failed ASSERT here ends only this helper, not the test that called it, which goes on
        // with whatever rows there are.
        ASSERT_TRUE(trade_test::runUntil([&] { return !screen_->datas().empty() && !screen_->isLoading(); }));
    }

    // Sells 12.30 on the normal card; the records list it first, as the host booked it.
    trade_test::Report sellAndList() {
        // Card and PIN are put in place before run(), which returns only with the finished report.
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin("123456");
        auto sale = trade_test::Offline<ConsumeTrade>::make();
        configure(*sale);
        sale->amount = "12.30";
        sale->businessCode = "0000000001";
        const auto sold = run(sale);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a Report cannot do.
        EXPECT_TRUE(sold.success && sold.result.returnCode == "00") << sold.result.returnCode.value_or("");
        const std::string trace = traceText(sold);
        showRecords();
        EXPECT_EQ(screen_->datas().at(0).transNo, trace);
        EXPECT_EQ(screen_->datas().at(0).sysTraceNum, sold.result.retriRefNumber.value_or(""));
        EXPECT_EQ(screen_->datas().at(0).amount, "12.30");
        return sold;
    }
    static std::string traceText(const trade_test::Report& sold) {
        char trace[8];
        // Records carry the trace as text padded to six digits, while the trade reports a number:
        // 24 becomes "000024". Eight bytes hold up to seven digits and the terminator.
        std::snprintf(trace, sizeof trace, "%06d", sold.result.traceNumber);
        return trace;
    }
    // Declines the SMS receipt and waits for the result screen.
    std::shared_ptr<ResultView> declineReceiptAndWaitForResult() {
        // Being on top of the stack is not enough: the tap waits until the SMS screen has finished
        // appearing.
        EXPECT_TRUE(trade_test::runUntil([&] {
            auto sms = std::dynamic_pointer_cast<SmsView>(navigation->topViewController());
            return sms && sms->appearance() == platform::ViewController::Appearance::Appeared;
        }));
        EXPECT_TRUE(UIDriver::tapText(SmsView::kDeclineTitle));
        std::shared_ptr<ResultView> result;
        EXPECT_TRUE(trade_test::runUntil([&] {
            // Stays null if the wait times out, so callers assert on the returned pointer before
            // using it.
            result = std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
            return result != nullptr;
        }));
        return result;
    }

    const std::string pan = sim::TestCards::normal().pan;
    std::unique_ptr<sim::MemberServer> member;
    std::shared_ptr<TradsView> screen_;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<platform::Window> window;
};

}  // namespace

TEST_F(TradsVoidRefundHostTest, SaleListedByTheMemberSystemIsVoidedAtTheHost) {
    const auto sold = sellAndList();
    // The journal counts in cents: 12.30 is 1230.
    ASSERT_EQ(host.journal().netDebit(pan), 1230);

    // The card and PIN for the void must be ready before the prompt is confirmed, as the trade
    // follows from the password check with no further step from the test.
    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin("123456");
    screen_->voidRefund().openVoid(screen_->datas()[0]);
    screen_->voidRefund().voidPassword()->setText("888888");
    screen_->voidRefund().doQueuedAlertOk();
    auto result = declineReceiptAndWaitForResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_TRUE(UIDriver::renderToPNG("trads_void_result.png", window));

    const auto voids = requestsOfType(902);
    ASSERT_EQ(voids.size(), 1u);
    // Amounts travel as twelve digits of cents, zero-padded: 12.30 gives 1230, then
    // "000000001230".
    EXPECT_EQ(voids[0]["amount"], "000000001230");
    EXPECT_EQ(voids[0]["old_trace"], sold.result.traceNumber);
    EXPECT_EQ(host.journal().netDebit(pan), 0);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());

    // Listed again, the sale is marked voided and the void stands above it.
    navigation->popToRootViewController(false);
    screen_->loadData(false);
    // The old list had the sale in row 0, so finding it in row 1 proves the reload has arrived.
    // The size is checked first to keep the index in range.
    ASSERT_TRUE(trade_test::runUntil([&] { return screen_->datas().size() > 1 && screen_->datas()[1].transNo == traceText(sold); }));
    EXPECT_EQ(screen_->datas()[0].transType, "消费撤销");
    EXPECT_EQ(screen_->datas()[1].transState, "20");
    EXPECT_FALSE(screen_->datas()[1].openQuash);
}

TEST_F(TradsVoidRefundHostTest, PartOfAListedSaleIsRefundedAtTheHost) {
    const auto sold = sellAndList();
    reader->presentCard(sim::ReaderCard::stripe());
    screen_->voidRefund().openRefund(screen_->datas()[0]);
    // A whole number without decimals is accepted: "5" is sent as 500 cents, leaving 1230 - 500 =
    // 730 in the journal.
    screen_->voidRefund().refundAmount()->setText("5");
    screen_->voidRefund().refundPassword()->setText("888888");
    screen_->voidRefund().doTHAlertOk();
    auto result = declineReceiptAndWaitForResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");

    const auto refunds = requestsOfType(903);
    ASSERT_EQ(refunds.size(), 1u);
    EXPECT_EQ(refunds[0]["amount"], "000000000500");
    EXPECT_EQ(refunds[0]["old_trace"], sold.result.traceNumber);
    EXPECT_EQ(host.journal().netDebit(pan), 730);
}

// After a part of the sale was refunded the prompt offers what is left, and an amount past it is
// refused on the phone, before the manager check, the card or the host.
TEST_F(TradsVoidRefundHostTest, ASecondRefundIsOfferedWhatTheFirstLeft) {
    const auto sold = sellAndList();
    auto refund = [&](const TraceRecord& sale, const char* amount) {
        screen_->voidRefund().openRefund(sale);
        // The offered amount is read before setText overwrites it, and returned so that each call
        // can check what the prompt proposed.
        const std::string offered = screen_->voidRefund().refundAmount()->text();
        screen_->voidRefund().refundAmount()->setText(amount);
        screen_->voidRefund().refundPassword()->setText("888888");
        screen_->voidRefund().doTHAlertOk();
        return offered;
    };
    // Lists the records again until the sale shows what the host left of it to refund.
    auto listedSale = [&](const std::string& refundable) {
        navigation->popToRootViewController(false);
        screen_->loadData(false);
        const TraceRecord* found = nullptr;
        EXPECT_TRUE(trade_test::runUntil([&] {
            // The pointer leads into the screen's own rows, which a reload may replace, so it is
            // looked up afresh on each poll and the row is copied on return.
            found = nullptr;
            if (screen_->isLoading()) return false;
            for (const auto& record : screen_->datas())
                if (record.transType == "消费" && record.transNo == traceText(sold)) found = &record;
            // Waiting for the amount as well keeps a row from the previous listing, still showing
            // the old figure, from being taken for the new one.
            return found != nullptr && found->refundableAmount == refundable;
        }));
        // If the sale never shows up, an empty record is returned and the EXPECT above has already
        // failed the test.
        return found ? *found : TraceRecord{};
    };

    reader->presentCard(sim::ReaderCard::stripe());
    EXPECT_EQ(refund(screen_->datas()[0], "5"), "12.30");
    ASSERT_TRUE(declineReceiptAndWaitForResult());
    ASSERT_EQ(host.journal().netDebit(pan), 730);

    const TraceRecord partlyRefunded = listedSale("7.30");
    // Counted after the listing, whose own requests would otherwise be mistaken for a manager
    // check.
    const size_t memberRequestsBefore = member->received().size();
    EXPECT_EQ(refund(partlyRefunded, "12.30"), "7.30");
    EXPECT_TRUE(UIDriver::waitForText("退货金额必须小于原退货金额7.30！", 5));
    EXPECT_EQ(member->received().size(), memberRequestsBefore);  // no manager check
    EXPECT_EQ(requestsOfType(903).size(), 1u);
    EXPECT_TRUE(UIDriver::tapText("好"));

    reader->presentCard(sim::ReaderCard::stripe());
    // Exactly what is left may be refunded: 7.30 of 7.30 goes through and brings the journal from
    // 730 to 0.
    EXPECT_EQ(refund(partlyRefunded, "7.30"), "7.30");
    ASSERT_TRUE(declineReceiptAndWaitForResult());
    EXPECT_EQ(host.journal().netDebit(pan), 0);
    // With nothing left to refund, the listed sale no longer has openRevoke set.
    EXPECT_FALSE(listedSale("0.00").openRevoke);
}
