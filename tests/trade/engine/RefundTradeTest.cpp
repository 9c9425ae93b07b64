// test-labels: threads
// The refund against the emulated reader and the payment host: no PIN on either card road,
// partial refunds in the journal, a refund above what is left declined, and the reversal of a
// refund whose answer was lost, so that the operator's retry refunds once.
#include <gtest/gtest.h>

#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/RevokeTrade.h"

using trade_test::Offline;
using trade_test::Report;
using TradeState = sim::HostJournal::TradeState;

namespace {

// The account behind both test cards. Its net debit in the host's journal is counted in hundredths
// of a yuan, so a refund of "5.00" shows as 500 less.
const std::string kRefundTradePan = sim::TestCards::normal().pan;

class RefundTradeTest : public trade_test::SignedInHostSuite {
protected:
    // Runs one refund to its end and returns its report, whether it was approved, declined or left
    // unanswered. The original sale is named by both its trace and its retrieval reference number,
    // taken from the sale's own report, so `sold` must come from a sale the host answered.
    Report refundOf(const Report& sold, sim::ReaderCard card, const std::string& yuan) {
        handler->presentCard(card);
        auto trade = configured(Offline<pos::RevokeTrade>::make());
        trade->amount = yuan;
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return run(trade);
    }
    // Counts from the start of the test, so a caller compares it with a count taken earlier
    // instead of with zero.
    size_t pinCommands() const { return handler->commandsOf(0x8A, 0x03).size(); }
};

TEST_F(RefundTradeTest, PartialRefundsWithoutPinUntilNothingIsLeft) {
    const std::pair<const char*, sim::ReaderCard> cards[] = {{"stripe", sim::ReaderCard::stripe()},
                                                             {"chip", sim::ReaderCard::chip()}};
    for (const auto& [name, card] : cards) {
        SCOPED_TRACE(name);
        const Report sold = sale(card, "12.30");
        ASSERT_TRUE(sold.success && sold.result.returnCode == "00");
        // Taken afresh for each card after its sale, so that the first card's sale and refunds do
        // not enter the second's sums.
        const int64_t afterSale = host->journal().netDebit(kRefundTradePan);
        // Counted after the sale, so that a PIN command of the sale itself is not laid to the
        // refund.
        const size_t pinsBefore = pinCommands();

        const Report part = refundOf(sold, card, "5.00");
        ASSERT_TRUE(part.success) << part.result.returnCode.value_or("");
        EXPECT_EQ(part.result.returnCode, "00");
        EXPECT_EQ(part.result.transactionType, 903);
        EXPECT_EQ(part.result.transactionTypeName, "退货");
        EXPECT_FALSE(part.result.needVoid);
        EXPECT_TRUE(part.result.resultDescription.value_or("").ends_with("\n退货金额:5.00元"));
        EXPECT_EQ(pinCommands(), pinsBefore) << "no PIN command reaches the reader";
        // The second card's pass finds the first's refunds in the list too, hence the newest one.
        const auto request = requestsOfType(903).back();
        EXPECT_FALSE(request.contains("passwd"));
        EXPECT_EQ(request.value("amount", ""), "000000000500");
        EXPECT_EQ(request.value("trans_type", 0), 903);
        EXPECT_EQ(host->journal().netDebit(kRefundTradePan), afterSale - 500);
        const auto saleRecord = hostTrade(sold.result.traceNumber);
        // A partial refund already moves the sale to Refunded; how much has gone back is told only
        // by `refunded`.
        EXPECT_EQ(saleRecord->state, TradeState::Refunded);
        EXPECT_EQ(saleRecord->refunded, 500);

        // 7.30 is left: 7.31 is declined and moves nothing, 7.30 takes the rest.
        const Report above = refundOf(sold, card, "7.31");
        // `success` holds for a decline too: the host answered, and the refusal stands in the
        // return code alone.
        EXPECT_TRUE(above.success);
        EXPECT_EQ(above.result.returnCode, "61");
        EXPECT_FALSE(above.result.needVoid);
        EXPECT_EQ(host->journal().netDebit(kRefundTradePan), afterSale - 500);

        // 5.00 + 7.30 = 12.30, the whole sale: approval here also shows that the declined 7.31 was
        // not counted against what is left.
        const Report rest = refundOf(sold, card, "7.30");
        EXPECT_EQ(rest.result.returnCode, "00");
        EXPECT_EQ(host->journal().netDebit(kRefundTradePan), afterSale - 1230);
    }
}

TEST_F(RefundTradeTest, RefundWhoseAnswerIsLostIsReversedSoTheRetryRefundsOnce) {
    const Report sold = sale(sim::ReaderCard::stripe(), "9.00");
    ASSERT_TRUE(sold.success);
    const int64_t afterSale = host->journal().netDebit(kRefundTradePan);

    // Booked by the host, then the connection fails before the answer.
    host->tradeService().addFault(903, sim::MessageFault::Close);
    const Report unanswered = refundOf(sold, sim::ReaderCard::stripe(), "1.00");
    EXPECT_FALSE(unanswered.success);
    EXPECT_EQ(unanswered.result.returnCode, "FF02");
    EXPECT_EQ(unanswered.result.transactionTypeName, "退货");
    // The rest of the test depends on this, since without a reversal owed there is nothing to take
    // back.
    ASSERT_TRUE(unanswered.result.needVoid);
    // The trade failed for the operator, yet the money has moved: a retry without the reversal
    // would bring the debit down by 200 instead of 100.
    ASSERT_EQ(host->journal().netDebit(kRefundTradePan), afterSale - 100) << "the host refunded";
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);

    // The result screen's reversal takes the refund back; the retry refunds once.
    auto reversal = configured(Offline<pos::AutoVOID>::make());
    // The reversal names the refund's own trace and type 903, not those of the sale, so the sale
    // itself stays booked and can be refunded again.
    reversal->oldTrace = unanswered.result.traceNumber;
    reversal->oldTransactionType = unanswered.result.transactionType;
    reversal->businessCode = "0000000001";
    const Report reversed = run(reversal);
    EXPECT_TRUE(reversed.success);
    EXPECT_EQ(reversed.result.returnCode, "00");
    EXPECT_EQ(host->journal().netDebit(kRefundTradePan), afterSale);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    const Report retried = refundOf(sold, sim::ReaderCard::stripe(), "1.00");
    EXPECT_EQ(retried.result.returnCode, "00");
    EXPECT_EQ(host->journal().netDebit(kRefundTradePan), afterSale - 100) << "one net refund";

    // A "96" answer asks for the reversal as the void's does, and prints nothing.
    const size_t slipsBefore = handler->printedSlips().size();
    host->tradeService().scripts().failNext(903, 1);
    const Report declined = refundOf(sold, sim::ReaderCard::stripe(), "1.00");
    // Unlike the lost answer above, this one arrived, so `success` and `needVoid` are both true: a
    // caller that looks at `success` alone would miss the reversal.
    EXPECT_TRUE(declined.success);
    EXPECT_EQ(declined.result.returnCode, "96");
    EXPECT_TRUE(declined.result.needVoid);
    EXPECT_EQ(handler->printedSlips().size(), slipsBefore);
}

// The trade is started by hand instead of through refundOf, because the test has to act between
// the host's approval and the final report.
TEST_F(RefundTradeTest, ApprovedRefundPrintsTheVoidSlipAgainAfterPaperIsReloaded) {
    const Report sold = sale(sim::ReaderCard::stripe(), "4.00");
    ASSERT_TRUE(sold.success);
    const size_t slipsBefore = handler->printedSlips().size();
    handler->paperOutAtCopy(1);
    // Leaves the paper prompt unanswered, so that the trade stays waiting until the test itself
    // calls didPutPaper.
    screen->putPaper = test::ScriptedPromptAnswerer::Reply::Silent;

    handler->presentCard(sim::ReaderCard::stripe());
    auto trade = configured(Offline<pos::RevokeTrade>::make());
    trade->amount = "4.00";
    trade->oldTrace = sold.result.traceNumber;
    trade->oldRetriRefNum = sold.result.retriRefNumber;
    trade->businessCode = "0000000001";
    bool reported = false;
    trade->onTradeSuccess = [&](const pos::TradeResult&) { reported = true; };
    trade->start();
    ASSERT_TRUE(trade_test::runUntil([&] { return screen->has("putPaper"); }));
    // The condition is never met, so this runs until its time limit and gives a report sent too
    // early the chance to show.
    trade_test::runUntil([] { return false; }, 1);
    EXPECT_FALSE(reported) << "the approval waits for the operator";

    // Paper has to be back before the trade is told so, because didPutPaper sets off the printing
    // again.
    handler->setPaperOut(false);
    trade->didPutPaper();
    ASSERT_TRUE(trade_test::runUntil([&] { return reported; }));
    // Just one slip more: the attempt that ran out of paper leaves none in the list.
    ASSERT_EQ(handler->printedSlips().size(), slipsBefore + 1);
    EXPECT_EQ(handler->printedSlips().back().back().text, "GOODS SERVICES");
}

}  // namespace
