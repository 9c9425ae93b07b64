// Credit-card repayment end to end: the credit card's number read for the form, the stripe
// card that pays, the request, the decline texts and the query of the repayment's state.
#include <gtest/gtest.h>

#include "core/TradeError.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RepaymentQueryTrade.h"

using sim::ReaderCard;
using trade_test::Report;

namespace {

// Drives repayments and their status queries through the simulated reader and host, checking the
// report, the request sent and the journal's balance together. A repayment's trace number links
// the steps: the ledger row is changed by it and the query asks by it. Other tests cover cards
// that may not pay, declines, the separate read of the credit card number, and a trace number that
// cannot be stored.
const std::string kCreditCard = "4392260012345678";
// Given to commandsOf together with 0x03 to pick out the PIN requests the reader received.
constexpr uint8_t kKeys = 0x8A;

}  // namespace

class RepaymentTradeTest : public service_test::ServiceSuite {
protected:
    // The card and PIN are queued first, because run() carries the trade to its end and leaves no
    // later moment to supply them.
    Report repay(const std::string& yuan, ReaderCard card) {
        handler->presentCard(card);
        handler->typePin(kPin);
        return run(repayment(yuan, kCreditCard));
    }

    // Asks about an earlier repayment by its trace number. The date may be empty, as the decline
    // test does.
    Report query(int32_t trace, const std::string& date) {
        auto trade = configured(trade_test::Offline<pos::RepaymentQueryTrade>::make());
        trade->oldTrace = trace;
        trade->oldDate = date;
        trade->businessCode = "0000000005";
        return run(trade);
    }
};

TEST_F(RepaymentTradeTest, ARepaymentDebitsThePayingCardAndItsQueryReadsTheState) {
    const Report paid = repay("100.00", ReaderCard::stripe());
    ASSERT_TRUE(paid.success);
    EXPECT_EQ(paid.result.returnCode, "00");
    EXPECT_EQ(paid.result.transactionType, 911);
    const auto request = requestsOfType(911).at(0);
    EXPECT_EQ(request.value("account2", ""), kCreditCard);
    // The form's yuan travel as twelve digits of hundredths: 100.00 becomes 000000010000, the same
    // 10000 the journal books.
    EXPECT_EQ(request.value("amount", ""), "000000010000");
    EXPECT_EQ(host->journal().netDebit(kPayer), 10000);

    // Sets the state by hand so the query has a known one to report. "22" must come back as the
    // text for a repayment still in progress.
    ASSERT_TRUE(services().ledger().setStatus(kHardwareSerial, paid.result.traceNumber, "22"));
    // Uses the date from the request that was sent, so the query names the same day as the
    // repayment even around midnight.
    const Report asked = query(paid.result.traceNumber, request.value("pos_date", ""));
    ASSERT_TRUE(asked.success);
    EXPECT_EQ(asked.result.transactionType, 912);
    EXPECT_EQ(asked.result.returnCode, "00");
    EXPECT_EQ(asked.result.resultDescription,
              "账号:622202*********0128\n信用卡账号:439226******5678\n还款金额:100.00\n交易处理状态:处理中");
    EXPECT_EQ(asked.result.oldTraceNumber, std::to_string(paid.result.traceNumber));
    EXPECT_EQ(asked.result.traceNumber, paid.result.traceNumber + 1) << "a query takes a trace number of its own";
    // Polled, because the host may notice the closed connection only after the query has reported
    // its result.
    EXPECT_TRUE(trade_test::runUntil([&] { return host->trade().openConnectionCount() == 0; }, 100))
        << "the query closes its connection";
}

TEST_F(RepaymentTradeTest, OnlyAStripeCardPaysOtherKindsFailBeforeAnyPin) {
    struct Case {
        const char* name;
        std::function<void()> present;
    };
    // A stripe card is presented in both cases, but the scripted answer to the card wait reports
    // another kind. The two answers differ only in their fourth byte, 0x02 or 0x04.
    const std::vector<Case> cases = {
        {"chip answer", [&] {
             handler->presentCard(ReaderCard::stripe());
             handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x02, 0x90, 0x00});
         }},
        {"contactless answer", [&] {
             handler->presentCard(ReaderCard::stripe());
             handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x04, 0x90, 0x00});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.present();
        const Report report = run(repayment("100.00", kCreditCard));
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, "FF18");
        // Nothing was sent to the host, so there is nothing to reverse.
        EXPECT_FALSE(report.result.needVoid);
    }
    // Checked after the loop, so the counts cover both kinds of card.
    EXPECT_EQ(handler->commandsOf(kKeys, 0x03).size(), 0u) << "no PIN asked";
    EXPECT_TRUE(requestsOfType(911).empty());
}

TEST_F(RepaymentTradeTest, DeclinesTakeTheRepaymentChannelsTexts) {
    host->tradeService().scripts().declineNext(911, "h1");
    const Report report = repay("100.00", ReaderCard::stripe());
    // A decline still counts as success here: the flag says the host gave an answer, and the
    // return code says what it was. Callers must look at both.
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.returnCode, "h1");
    EXPECT_EQ(report.result.resultDescription, "H1余额不足");
    EXPECT_EQ(host->journal().netDebit(kPayer), 0);

    // The query has its own decline script under type 912, and its code must also be put into
    // words by the repayment channel's texts.
    host->tradeService().scripts().declineNext(912, "E1");
    const Report asked = query(report.result.traceNumber, "");
    EXPECT_EQ(asked.result.resultDescription, "E1系统忙，请稍后再提交");
}

TEST_F(RepaymentTradeTest, TheCreditCardReadMapsChipStartsAsEveryCardReadDoes) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string answer;
    };
    // The expected answer begins with "ok" and the card number or "failed" and the error text. A
    // start answered with 0xFE must give the FF19 text, and 0xFF the FF06 text.
    const std::vector<Case> cases = {
        {"chip read", [] {}, "ok " + kPayer},
        {"start without fallback", [&] { handler->scriptEmvStart(0xFE); }, "failed " + pos::TradeError::getTradeErrorDesc("FF19")},
        {"start failed", [&] { handler->scriptEmvStart(0xFF); }, "failed " + pos::TradeError::getTradeErrorDesc("FF06")},
    };
    // One trade serves all the rounds, so the checks after the loop show that neither the
    // successful read nor the failed ones left anything in it.
    auto trade = repayment("1.00", kCreditCard);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler->presentCard(ReaderCard::chip());
        c.script();
        EXPECT_EQ(cardRead([&] { trade->requestCreditCard(); }), c.answer);
    }
    EXPECT_FALSE(trade->pan.has_value()) << "the read touches neither the trade's card nor its request";
    EXPECT_FALSE(trade->sendJson.contains("pan"));
}

// A repayment whose trace number cannot be kept (the defaults unreadable) stops with that
// failure before anything reaches the host.
TEST_F(RepaymentTradeTest, ARepaymentWhoseTraceCannotBeKeptIsNotSent) {
    {
        // The defaults are unreadable only while this object lives. The closing brace ends that,
        // which lets the next repayment succeed.
        trade_test::DefaultsUnreadableAtStart unreadable;
        ASSERT_TRUE(unreadable.active());
        const Report refused = repay("100.00", ReaderCard::stripe());
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.result.returnCode, std::string(pos::AbstractTrade::kCodeNotKept));
    }
    // The next repayment's request follows anything the refused one could have sent.
    ASSERT_TRUE(repay("100.00", ReaderCard::stripe()).success) << "the file reads again";
    // Counts requests from both attempts, so exactly one means the refused repayment sent none.
    EXPECT_EQ(requestsOfType(911).size(), 1u) << "sent with a trace number not kept";
    EXPECT_EQ(host->journal().netDebit(kPayer), 10000);
}
