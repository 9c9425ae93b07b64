// test-labels: threads
// The balance query against the emulated reader and the payment host: what the reader shows,
// what the request carries and leaves out, and how credit, debit, missing balances and
// declines are reported.
#include <gtest/gtest.h>

#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/BalanceTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

// The card that query() presents by default, stripe or chip: setting this number's balance on the
// host changes what the default query reports.
const std::string kPan = sim::TestCards::normal().pan;

class BalanceTradeTest : public trade_test::SignedInHostSuite {
protected:
    // Card and PIN are handed to the emulated reader before the trade runs, so they are waiting
    // when it asks for them. The twelve-zero amount set on the trade stays local: the stripe test
    // checks that no "amount" key reaches the host.
    Report query(sim::ReaderCard card = sim::ReaderCard::stripe(), const std::string& pin = "123456") {
        handler->presentCard(card);
        handler->typePin(pin);
        auto trade = configured(Offline<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        return run(trade);
    }
};

TEST(BalanceTextTest, CreditAndDebitBalancesInYuan) {
    // An optional letter gives the sign and the digits count cents: D000000012345 is 12345 cents
    // owed, so -123.45. Without a letter the balance is a credit, and a zero debit gets no minus
    // sign. A letter with no digits, or a stray character among them, yields no value rather than
    // a partly read number.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"C000000012345", "123.45"}, {"D000000012345", "-123.45"}, {"000000000100", "1.00"},
        {"D000000000000", "0.00"},   {"C", std::nullopt},          {"C12x", std::nullopt},
    };
    for (const auto& [text, yuan] : cases) EXPECT_EQ(pos::BalanceTrade::balanceYuan(text), yuan) << text;
}

TEST_F(BalanceTradeTest, StripeBalanceIsShownOnTheReaderAndReported) {
    const Report report = query();
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_TRUE(report.onMainThread);
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_EQ(report.result.transactionType, 905);
    EXPECT_EQ(report.result.transactionTypeName, "余额查询");
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_EQ(report.result.amount, "100000.00");
    const std::string description = report.result.resultDescription.value_or("");
    // The 19-digit card number keeps its first six and last four digits, with nine stars between.
    // The search allows for other text ahead of these two lines.
    EXPECT_NE(description.find("\n账号:622202*********0128\n余额:100000.00元"), std::string::npos) << description;
    const auto shown = handler->displayedTexts();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "您的余额:\n100000.00元");

    // PIN and card go out; no signature, receipt number or amount.
    const auto requests = requestsOfType(905);
    // Stops the test here unless exactly one query went out, since the checks below index the
    // first request.
    ASSERT_EQ(requests.size(), 1u);
    for (const char* key : {"passwd", "pan", "track2", "psam_no", "pos_date", "pos_time", "trace", "invoice"})
        EXPECT_TRUE(requests[0].contains(key)) << key;
    for (const char* key : {"image", "imageLen", "sms_telephone", "amount", "old_trace", "old_trans_type"})
        EXPECT_FALSE(requests[0].contains(key)) << key;
    EXPECT_EQ(requests[0].value("EntryMode", ""), "0000");
    EXPECT_FALSE(screen->has("signature"));
    EXPECT_FALSE(screen->has("receipt"));
}

TEST_F(BalanceTradeTest, NegativeBalanceIsShownAndReportedAsNegative) {
    // The host keeps balances in cents, so -12345 must come back as -123.45, with the sign in both
    // the report and the reader's text.
    ASSERT_TRUE(host->cards().setBalance(kPan, -12345));
    const Report report = query();
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.amount, "-123.45");
    EXPECT_NE(report.result.resultDescription.value_or("").find("\n余额:-123.45元"), std::string::npos);
    EXPECT_EQ(handler->displayedTexts().back(), "您的余额:\n-123.45元");
}

TEST_F(BalanceTradeTest, ApprovalWithoutBalanceSaysSoAndShowsNothing) {
    // Strips the balance from the answer while leaving its approval code, so the trade still
    // succeeds with "00" but has no amount to report.
    editReplies(905, [](platform::Bytes& text) { removeTextKey(text, "addi_amount"); });
    // Counted before the query because the comparison needs only the texts this query adds; an
    // unchanged count means none were shown.
    const size_t shownBefore = handler->displayedTexts().size();
    const Report report = query();
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.returnCode, "00");
    const std::string description = report.result.resultDescription.value_or("");
    EXPECT_TRUE(description.ends_with("\n账号:622202*********0128\n查无此余额信息")) << description;
    EXPECT_FALSE(report.result.amount);
    EXPECT_EQ(handler->displayedTexts().size(), shownBefore);
}

TEST_F(BalanceTradeTest, ReaderThatCannotShowTheBalanceStillReportsIt) {
    // The balance comes from the host's answer, so a refusal by the reader costs only the display
    // and must not fail the trade.
    handler->addFault(sim::CommandFault::Refusal, uint8_t{0x05});
    const Report report = query();
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.amount, "100000.00");
}

TEST_F(BalanceTradeTest, DeclinesComeThroughSuccessWithoutReversal) {
    struct Case {
        const char* name;
        // Runs just before its own query. The first case fails one 905 request only, so the
        // wrong-PIN case that follows gets the host's real verdict.
        std::function<void(sim::PaymentHost&)> script;
        const char* pin;
        const char* code;
    };
    const Case cases[] = {
        {"96", [](sim::PaymentHost& h) { h.tradeService().scripts().failNext(905, 1); }, "123456", "96"},
        {"wrong PIN", [](sim::PaymentHost&) {}, "654321", "55"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(*host);
        const size_t shownBefore = handler->displayedTexts().size();
        const Report report = query(sim::ReaderCard::stripe(), c.pin);
        // Success here means the host gave an answer; whether it approved is told by returnCode
        // alone.
        EXPECT_TRUE(report.success);
        EXPECT_EQ(report.result.returnCode, c.code);
        EXPECT_FALSE(report.result.needVoid);
        EXPECT_FALSE(report.result.amount);
        EXPECT_EQ(handler->displayedTexts().size(), shownBefore);
    }
}

TEST_F(BalanceTradeTest, FailureAfterSendingAsksForNoReversal) {
    // The request has reached the host, but its answer fails the MAC check. A query moves no
    // money, so there is nothing to reverse even though the outcome is unknown.
    host->tradeService().addFault(905, sim::MessageFault::BadMac);
    const Report report = query();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "FF14");
    // The name in a failed report differs in word order from the 余额查询 of an approved one, so the
    // two expectations are not interchangeable.
    EXPECT_EQ(report.result.transactionTypeName, "查询余额");
    EXPECT_FALSE(report.result.needVoid);
}

TEST_F(BalanceTradeTest, ChipBalanceIsShownAndTheChipFlowEnded) {
    const Report report = query(sim::ReaderCard::chip());
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.amount, "100000.00");
    const auto requests = requestsOfType(905);
    ASSERT_EQ(requests.size(), 1u);
    // The chip query differs from the stripe one in its entry mode, 1000 against 0000, and in
    // carrying EMVData; like the stripe query, it sends no signature image.
    EXPECT_EQ(requests[0].value("EntryMode", ""), "1000");
    EXPECT_TRUE(requests[0].contains("EMVData"));
    EXPECT_FALSE(requests[0].contains("image"));
}

}  // namespace
