// A card wait answered with a kind the trade did not ask for fails the trade as the reader's
// own refusal of that way does, with words naming the ways asked: no chip or contactless road
// starts, nothing goes to the host.
#include <gtest/gtest.h>

#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/ConsumeTrade.h"

using trade_test::Offline;

class CardWaitKindTest : public trade_test::SignedInHostSuite {};

TEST_F(CardWaitKindTest, ATappedCardInAStripeAndChipWaitFailsTheSale) {
    // Above the contactless limit the sale waits for stripe and chip only.
    handler->presentCard(sim::ReaderCard::stripe());
    handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x04, 0x90, 0x00});
    auto trade = configured(Offline<pos::ConsumeTrade>::make());
    trade->amount = "2000.00";
    trade->businessCode = "0000000001";
    const auto report = run(trade);

    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, pos::AbstractTrade::kCodeCardWayRefused);
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_EQ(handler->commandsOf(0x81, 0x20).size(), 0u) << "no contactless transaction";
    EXPECT_TRUE(requestsOfType(901).empty());
    EXPECT_TRUE(requestsOfType(920).empty());
}
