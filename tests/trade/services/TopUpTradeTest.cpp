// Phone top-up, its queries and the phone check end to end: a swiped card only, the request's
// phone, the result texts of both providers' tables, and never a reversal.
#include <gtest/gtest.h>

#include "core/TradeError.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneRechargeTrade.h"
#include "trade/services/TelephoneVerifyTrade.h"

using sim::ReaderCard;
using trade_test::Offline;
using trade_test::Report;

// Runs top-ups, top-up queries and the phone check against the simulated reader and host,
// comparing return codes and the exact text shown to the operator. Two templates let both
// providers' trade classes share one setup: a top-up stages a card and PIN first, while a query
// needs only the trace and date of an earlier trade. Host scripts and faults are set before the
// run they are meant for. The first test chains the two, passing a top-up's trace and date on to
// its query.
class TopUpTradeTest : public service_test::ServiceSuite {
protected:
    template <typename TopUp>
    Report topUp(ReaderCard card, const std::string& yuan = "50") {
        // Card and PIN are queued before the trade starts; a test that wants another card answer
        // scripts it before calling this helper.
        handler->presentCard(card);
        handler->typePin(kPin);
        auto trade = configured(Offline<TopUp>::make());
        trade->amount = yuan;
        trade->telephoneNO = "13800138000";
        return run(trade);
    }

    template <typename Query>
    Report query(int32_t trace, const std::string& date) {
        auto trade = configured(Offline<Query>::make());
        trade->oldTrace = trace;
        trade->oldDate = date;
        return run(trade);
    }
};

TEST_F(TopUpTradeTest, ATopUpNamesCardPhoneAndAmountAndItsQueryReadsTheState) {
    const Report report = topUp<pos::TelephoneRechargeTrade>(ReaderCard::stripe());
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.transactionType, 916);
    // The card number keeps its first six and last four digits, and the amount appears as entered,
    // 50, whereas the query below shows 50.00.
    EXPECT_EQ(report.result.resultDescription, "00交易成功\n账号:622202*********0128\n手机号:13800138000\n消费金额:50元");
    const auto request = requestsOfType(916).at(0);
    EXPECT_EQ(request.value("telephone", ""), "13800138000");
    EXPECT_EQ(host->journal().netDebit(kPayer), 5000);
    EXPECT_TRUE(handler->printedSlips().empty()) << "no slip";

    // The date is taken from the request actually sent, not from the clock, so the query names the
    // same day even if the test runs across midnight.
    const std::string date = request.value("pos_date", "");
    for (const auto& [status, text] : {std::pair{"31", "交易成功"}, std::pair{"32", "交易失败"}, std::pair{"22", "处理中"},
                                       std::pair{"99", "未知状态"}}) {
        services().ledger().setStatus(kHardwareSerial, report.result.traceNumber, status);
        const Report asked = query<pos::TelephoneRechargeQueryTrade>(report.result.traceNumber, date);
        // The return code says only that the query was answered. It stays 00 even for a failed or
        // unknown top-up, so the state must be read from the text.
        EXPECT_EQ(asked.result.returnCode, "00");
        EXPECT_EQ(asked.result.resultDescription,
                  "充值手机号:13800138000  \n充值金额:50.00\n交易处理状态:" + std::string(text));
    }
}

// Started as a screen would, but without the screen's business code: each trade sends its own.
TEST_F(TopUpTradeTest, EachProvidersTopUpSendsItsOwnBusinessCode) {
    ASSERT_TRUE(topUp<pos::TelephoneRechargeTrade>(ReaderCard::stripe()).success);
    ASSERT_TRUE(topUp<pos::TelephoneRecharge2Trade>(ReaderCard::stripe()).success);
    // The helper sets no business code, so these values can only come from the trades or their
    // configuration, and they differ by provider.
    EXPECT_EQ(requestsOfType(916).at(0).value("business_code", ""), "0000000006");
    EXPECT_EQ(requestsOfType(918).at(0).value("business_code", ""), "0000000011");
}

// A reader that answers the swipe-only wait with another kind anyway: the top-up still refuses it.
TEST_F(TopUpTradeTest, OnlyASwipedCardTopsUpOthersFailBeforeAnyPin) {
    handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x02, 0x90, 0x00});
    EXPECT_EQ(topUp<pos::TelephoneRechargeTrade>(ReaderCard::stripe()).result.returnCode, "FF18");
    handler->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x04, 0x90, 0x00});
    EXPECT_EQ(topUp<pos::TelephoneRecharge2Trade>(ReaderCard::stripe()).result.returnCode, "FF18");
    // The PIN was queued in both runs, so the absence of this command shows that the refusal came
    // before the reader was asked for it.
    EXPECT_EQ(handler->commandsOf(0x8A, 0x03).size(), 0u);
    EXPECT_TRUE(requestsOfType(916).empty());
    EXPECT_TRUE(requestsOfType(918).empty());
}

TEST_F(TopUpTradeTest, DeclinesReadTheirProvidersTableAndNeverAskForAReversal) {
    // The host is scripted to answer S0, and this provider's table words that code as a successful
    // top-up; only the code and text are checked here, not the success flag.
    host->tradeService().scripts().declineNext(918, "S0");
    const Report second = topUp<pos::TelephoneRecharge2Trade>(ReaderCard::stripe());
    EXPECT_EQ(second.result.returnCode, "S0");
    EXPECT_EQ(second.result.resultDescription, "S0充值成功");

    // An outright failure reaches the caller as 96 and, although the trade did not succeed, asks
    // for no reversal.
    host->tradeService().scripts().failNext(916, 1);
    const Report unknown = topUp<pos::TelephoneRechargeTrade>(ReaderCard::stripe());
    EXPECT_EQ(unknown.result.returnCode, "96");
    EXPECT_FALSE(unknown.result.needVoid);

    // Here the answer is lost after the host has booked the top-up, so the trade's own query
    // settles the outcome and the result turns into a success.
    host->tradeService().addFault(916, sim::MessageFault::Close);
    const Report lost = topUp<pos::TelephoneRechargeTrade>(ReaderCard::stripe());
    EXPECT_TRUE(lost.success) << "its query finds the top-up booked";
    EXPECT_FALSE(lost.result.needVoid);
}

TEST_F(TopUpTradeTest, TheSecondProvidersQueryReadsItsSuccessCodesAsApproval) {
    // The scripted S1 comes back to the caller as 00 with the matching text, so callers need not
    // know this provider's success codes.
    host->tradeService().scripts().declineNext(919, "S1");
    const Report done = query<pos::TelephoneRechargeQuery2Trade>(7, "");
    EXPECT_EQ(done.result.returnCode, "00");
    EXPECT_EQ(done.result.resultDescription, "00成功收单");
    // The request goes out as 919, but the result carries 917.
    EXPECT_EQ(done.result.transactionType, 917);
    // The script covered one answer only, so this query gets the host's real reply for a trace it
    // does not know.
    const Report missing = query<pos::TelephoneRechargeQuery2Trade>(999, "");
    EXPECT_EQ(missing.result.returnCode, "GK");
    EXPECT_EQ(missing.result.resultDescription, "GK不存在该订单");
}

TEST_F(TopUpTradeTest, ThePhoneCheckNamesTheOperatorOrTheRefusal) {
    // Each call builds a fresh trade, so no text or code from an earlier check can carry over.
    const auto check = [&](const std::string& phone) {
        auto trade = configured(Offline<pos::TelephoneVerifyTrade>::make());
        trade->telephone = phone;
        return run(trade);
    };
    const Report unicom = check("13012345678");
    EXPECT_EQ(unicom.result.returnCode, "00");
    EXPECT_EQ(unicom.result.resultDescription, "中国联通");
    EXPECT_EQ(requestsOfType(924).at(0).value("business_code", ""), "0000000011");
    // The same number that passed above is now declined, which ties the changed text to the host's
    // code and not to the number's form.
    host->tradeService().scripts().declineNext(924, "SJ");
    EXPECT_EQ(check("13012345678").result.resultDescription, "SJ手机号码不支持");
    EXPECT_EQ(check("123").result.resultDescription, "SK手机号码格式错误");

    // The parser is called directly with replies the host does not give above: three fields with
    // an operator value it has no name for yield no text, while a reply without separators yields
    // the FF24 error text.
    EXPECT_EQ(pos::TelephoneVerifyTrade::describePayMessage("13012345678|4|130"), std::nullopt);
    EXPECT_EQ(pos::TelephoneVerifyTrade::describePayMessage("13012345678"), pos::TradeError::getTradeErrorDesc("FF24"));
}
