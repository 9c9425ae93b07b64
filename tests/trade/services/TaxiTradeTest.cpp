// Taxi fares end to end: no signature or receipt prompt, the additional amount in the request,
// the sale slip, the taxi's own trade type in its results, and a reversal the host finds.
#include <gtest/gtest.h>

#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/services/TexiTrade.h"

using sim::ReaderCard;
using trade_test::Offline;
using trade_test::Report;

// Drives a taxi fare through the simulated card reader and host, then checks what the operator,
// the reader, the host and the host's journal each saw. The fixture builds a configured trade;
// each test stages the card, PIN or fault on the reader or host before running it, since the trade
// consumes them as it goes. The reversal test feeds the lost fare's own result into a second
// trade. The last table tests call the amount conversion directly, without reader or host.
class TaxiTradeTest : public service_test::ServiceSuite {
protected:
    std::shared_ptr<pos::TexiTrade> fare(int32_t type, const std::string& businessCode) {
        auto trade = configured(Offline<pos::TexiTrade>::make());
        trade->tradeType = type;
        trade->businessCode = businessCode;
        trade->amount = "30.00";
        trade->addi_amount = "2.00";
        return trade;
    }
};

TEST_F(TaxiTradeTest, AFareSendsItsAdditionalAmountWithoutSignatureOrReceiptPrompt) {
    // Both type and business code pairs run against one host and one reader, so requests, slips
    // and debits pile up across the passes.
    for (const auto& [type, code] : {std::pair{934, "1500000012"}, std::pair{929, "5000000012"}}) {
        SCOPED_TRACE(type);
        handler->presentCard(ReaderCard::stripe());
        handler->typePin(kPin);
        // Slips from the first pass are still in the list, so only growth beyond this count proves
        // that this fare printed one.
        const size_t slipsBefore = handler->printedSlips().size();
        const Report report = run(fare(type, code));
        ASSERT_TRUE(report.success) << report.result.resultDescription.value_or("");
        EXPECT_EQ(report.result.transactionType, type);
        const auto request = requestsOfType(type).at(0);
        // 2.00 yuan is 200 cents, padded with zeros to twelve digits.
        EXPECT_EQ(request.value("addi_amount", ""), "000000000200");
        EXPECT_EQ(request.value("business_code", ""), code);
        EXPECT_FALSE(request.contains("image"));
        EXPECT_FALSE(request.contains("sms_telephone"));
        EXPECT_GT(handler->printedSlips().size(), slipsBefore) << "the sale slip";
    }
    EXPECT_FALSE(screen->has("signature"));
    EXPECT_FALSE(screen->has("receipt"));
    EXPECT_EQ(handler->commandsOf(0x11).size(), 0u) << "no signature on the reader";
    EXPECT_EQ(host->journal().netDebit(kPayer), 2 * 3000) << "the fare shown and printed, not the additional amount";
}

TEST_F(TaxiTradeTest, ALostAnswerNamesTheTaxiTypeAndItsReversalReturnsTheMoney) {
    // The host books the fare before the connection closes: the trade fails, yet the journal
    // already shows 3000 cents taken.
    host->tradeService().addFault(929, sim::MessageFault::Close);
    handler->presentCard(ReaderCard::stripe());
    handler->typePin(kPin);
    const Report lost = run(fare(929, "5000000012"));
    ASSERT_FALSE(lost.success);
    EXPECT_TRUE(lost.result.needVoid);
    EXPECT_EQ(lost.result.transactionType, 929);
    EXPECT_EQ(host->journal().netDebit(kPayer), 3000);

    auto reversal = configured(Offline<pos::AutoVOID>::make());
    // Trace and type both come from the failed result, so a wrong type there would show up here as
    // a reversal that finds nothing to return.
    reversal->oldTrace = lost.result.traceNumber;
    reversal->oldTransactionType = lost.result.transactionType;
    reversal->businessCode = "5000000012";
    const Report reversed = run(reversal);
    EXPECT_TRUE(reversed.success);
    EXPECT_EQ(host->journal().netDebit(kPayer), 0);
}

TEST_F(TaxiTradeTest, ATappedCardIsNoFare) {
    handler->presentCard(ReaderCard::stripe());
    handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x04, 0x90, 0x00});
    const Report report = run(fare(934, "1500000012"));
    EXPECT_FALSE(report.success);
    EXPECT_TRUE(requestsOfType(934).empty());
    EXPECT_TRUE(requestsOfType(920).empty());
    EXPECT_EQ(handler->commandsOf(0x81, 0x20).size(), 0u);
}

TEST(TaxiAdditionalAmountTest, TheLeadingNumberOfTheTextInWholeCents) {
    const std::pair<const char*, const char*> cases[] = {
        {"2.00", "000000000200"},   {"12.3456", "000000001235"},
        {"2.005", "000000000200"},  {"1e2", "000000010000"},
        {" 3.5", "000000000350"},   {"+1.5E+1", "000000001500"},
        {".5", "000000000050"},     {"7.5x", "000000000750"},
        {"1e", "000000000100"},     {"0.00", "000000000000"},
        {"", "000000000000"},       {"abc", "000000000000"},
        {"-0.001", "000000000000"}, {"9999999999.99", "999999999999"},
    };
    for (const auto& [yuan, cents] : cases) EXPECT_EQ(pos::TexiTrade::additionalCents(yuan), cents) << yuan;
}

TEST(TaxiAdditionalAmountTest, CentsBelowZeroOrBeyondTwelveDigitsAreNoAmount) {
    // -0.5 is 50 cents below zero; 1e10 yuan is 1000000000000 cents, thirteen digits. 1e400 and
    // 1e-400 lie outside the range of a double, and even the tiny one is refused instead of read
    // as zero.
    for (const char* yuan : {"-1", "-0.5", "10000000000", "1e10", "1e400", "1e-400"})
        EXPECT_EQ(pos::TexiTrade::additionalCents(yuan), std::nullopt) << yuan;
}

TEST_F(TaxiTradeTest, AFareWhoseAdditionalAmountIsNoAmountIsRefusedUnsent) {
    handler->presentCard(ReaderCard::stripe());
    handler->typePin(kPin);
    auto trade = fare(934, "1500000012");
    // Card and PIN are staged as for a good fare, leaving this amount, far beyond twelve digits,
    // as the only thing wrong.
    trade->addi_amount = "1e12";
    const Report report = run(trade);
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "FF32");
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_TRUE(requestsOfType(934).empty());
    EXPECT_EQ(host->journal().netDebit(kPayer), 0);
}
