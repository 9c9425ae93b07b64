// What the reader's own display shows while a paid service trade waits for the card: the
// amount the cardholder pays, in yuan as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tests/trade/services/support/LaboratoryOrder.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RazazUdoTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeTrade.h"

using trade_test::Offline;

// Starts paid trades with no card on the reader, captures the display at the moment the card
// prompt appears, then supplies card and PIN so the trade can finish. Trades of different kinds go
// through the same helper as pointers to their common base. The order matters: the screen must be
// captured before the card is presented, and the trade must end before the next one starts on the
// same reader.
class ServiceCardWaitTest : public service_test::ServiceSuite {
protected:
    // TopUp can be any trade type with an amount and a telephoneNO. Returning the base pointer
    // lets both providers share one table with the other trades.
    template <typename TopUp>
    std::shared_ptr<pos::AbstractTrade> topUp(const std::string& yuan) {
        auto trade = configured(Offline<TopUp>::make());
        trade->amount = yuan;
        trade->telephoneNO = "13800138000";
        return trade;
    }

    // The reader's display once the trade waits for the card; then the card is swiped and
    // the trade runs to its end.
    std::vector<std::string> shownWhileWaiting(const std::shared_ptr<pos::AbstractTrade>& trade) {
        // Atomic, since the trade's callbacks may set it from another thread while the test polls
        // it. Success and failure both set it, because only the end of the trade matters here.
        std::atomic<bool> ended{false};
        trade->onTradeSuccess = [&](const pos::TradeResult&) { ended = true; };
        trade->onTradeFailed = [&](const pos::TradeResult&) { ended = true; };
        // A card left from the previous round would be read at once, and the waiting screen might
        // never be seen.
        handler->removeCard();
        trade->start();
        std::vector<std::string> shown;
        EXPECT_TRUE(trade_test::runUntil([&] {
            // Each poll overwrites the copy and polling stops at the prompt, so the result is the
            // waiting screen and not one shown later.
            shown = handler->screen();
            return std::any_of(shown.begin(), shown.end(), [](const std::string& line) { return line.starts_with("请刷卡"); });
        }));
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin(kPin);
        EXPECT_TRUE(trade_test::runUntil([&] { return ended.load(); }));
        return shown;
    }
};

TEST_F(ServiceCardWaitTest, TheReaderShowsTheAmountInYuanWhileWaitingForTheCard) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<pos::AbstractTrade>()> make;
        std::string shown;
    };
    // Each trade is built by a function, so it is created only when its round begins. Whole
    // amounts gain two decimals, "50" becoming 50.00, while 2.50 stays as it is.
    const std::vector<Case> cases = {
        {"first provider's top-up", [&] { return topUp<pos::TelephoneRechargeTrade>("50"); }, "金额: 50.00"},
        {"second provider's top-up", [&] { return topUp<pos::TelephoneRecharge2Trade>("30"); }, "金额: 30.00"},
        {"repayment", [&] { return repayment("2.50", "4392260012345678"); }, "金额: 2.50"},
        {"laboratory payment",
         [&] {
             auto trade = configured(Offline<pos::RazazUdoTrade>::make());
             service_test::fillLaboratoryOrder(*trade);
             return trade;
         },
         "金额: 88.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = shownWhileWaiting(c.make());
        // front() may not be called on an empty list, so the test stops here if nothing was shown.
        ASSERT_FALSE(shown.empty());
        // The amount must be the display's first line, not merely somewhere on it.
        EXPECT_EQ(shown.front(), c.shown);
    }
}
