// A laboratory payment the host approved, whose order notice it then refuses (the signature
// does not match the order, or the order has no order number): the app shows the order's
// failure, the result screen reverses the payment by itself, no slip is printed, and the
// card's net debit is back at zero.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/trade/services/support/LaboratoryOrder.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/RazazUdoTrade.h"
#include "ui/trade/ResultView.h"

using platform::UIDriver;

namespace {

// Runs a laboratory payment into a refused order notice, once per kind of fault, and follows the
// money through the host's journal. pay() runs the trade without any screen and brings back its
// report. showReversed() then hands that report's result to a result screen, which does the
// reversal. The order matters, because the debit must be seen standing between the two steps and
// gone after them. Both passes share one reader, journal and navigation stack, so slips and
// notices are counted before each payment and compared afterwards.
const std::string kCard = "6222021234567890128";

class LaboratoryOrderRefusedTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        // The hold is static state that outlives a test, so a leftover is reported here and not as
        // a puzzling failure of the payment.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        root = std::make_shared<platform::ViewController>();
        navigation = std::make_shared<platform::NavigationController>(root);
        openWindow(navigation);
        window->layoutIfNeeded();
    }

    // Card and PIN are readied first, because run() comes back only with the trade's report. Each
    // call makes a fresh trade.
    trade_test::Report pay() {
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin("123456");
        auto trade = pos::RazazUdoTrade::make();
        configure(*trade);
        service_test::fillLaboratoryOrder(*trade);
        return run(trade);
    }

    // The result screen as the trade road pushes it, once its reversal has ended.
    std::shared_ptr<pos::ResultView> showReversed(const pos::TradeResult& result) {
        auto screen = std::make_shared<pos::ResultView>();
        screen->setTradeResult(result);
        navigation->pushViewController(screen, false);
        // This is an EXPECT because a fatal gtest assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(trade_test::runUntil([&] { return !screen->backBtn()->isHidden() && !screen->isAutoVoiding(); }));
        return screen;
    }

    std::shared_ptr<platform::ViewController> root;
};

}  // namespace

TEST_F(LaboratoryOrderRefusedTest, TheResultScreenShowsTheOrderFailureAndGivesTheMoneyBack) {
    // The host's two codes differ, yet the app must report both as kCodeOrderFailed.
    const std::vector<std::pair<sim::OrderFault, const char*>> cases = {
        {sim::OrderFault::BadSign, "SM"},
        {sim::OrderFault::MalformedOrder, "30"},
    };
    for (const auto& [fault, hostCode] : cases) {
        SCOPED_TRACE(hostCode);
        host.tradeService().scripts().addOrderFault(fault);
        const size_t slips = reader->printedSlips().size();
        const auto notices = host.journal().messagesOfType(926, "out").size();
        const trade_test::Report report = pay();
        ASSERT_EQ(host.journal().messagesOfType(926, "out").size(), notices + 1);
        EXPECT_EQ(host.journal().messagesOfType(926, "out").back().returnCode, hostCode);
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, pos::RazazUdoTrade::kCodeOrderFailed);
        ASSERT_TRUE(report.result.needVoid) << "the host approved the payment";
        // The debit stands until the screen acts, so the zero below is the reversal's work. The
        // second pass sees 8800 again and not 17600, because the first payment was given back.
        EXPECT_EQ(host.journal().netDebit(kCard), 8800);

        auto screen = showReversed(report.result);
        render(std::string("laboratory_order_refused_") + hostCode + ".png");
        EXPECT_TRUE(UIDriver::isTextVisible("订单交易失败[FF30]"));
        EXPECT_FALSE(UIDriver::isTextVisible(pos::ResultView::kReversingText));
        EXPECT_FALSE(screen->tradeResult().needVoid);
        const auto reversals = requestsOfType(904);
        ASSERT_FALSE(reversals.empty());
        // The reversal points at the payment by its trace number and type. A request without
        // old_trans_type would read as 0 and fail the next check.
        EXPECT_EQ(reversals.back().value("old_trace", 0), report.result.traceNumber);
        EXPECT_EQ(reversals.back().value("old_trans_type", 0), 927);
        EXPECT_EQ(host.journal().netDebit(kCard), 0) << "the reversal gave the money back";
        EXPECT_EQ(reader->printedSlips().size(), slips) << "no slip";
        EXPECT_TRUE(pos::GlobleData::sharedInstance()->isIDLE());
        navigation->popToRootViewController(false);
    }
}
