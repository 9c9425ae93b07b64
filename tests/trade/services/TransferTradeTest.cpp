// The transfers end to end against the emulated reader and the payment host: the payee and
// payer card reads, the request, the records kept, how the answer is worded, and the journal.
#include <gtest/gtest.h>

#include "core/ServerCode.h"
#include "core/TradeError.h"
#include "tests/trade/services/support/ServiceSuite.h"

using sim::ReaderCard;
using trade_test::Report;

namespace {

// With this instruction byte the tests count P1 0x10 as the start of a chip flow and 0x15 as its
// end, so a flow left open shows up as a missing 0x15.
constexpr uint8_t kEmvIns = 0x81;
constexpr uint8_t kKeysIns = 0x8A;

}  // namespace

class TransferTradeTest : public service_test::ServiceSuite {};

// Both cards are read here, payee first: the read itself fills transferInCardNO, which the other
// private transfers set by hand to go straight to the payer. The same amount is then followed
// through the request, the host's journal and the kept record.
TEST_F(TransferTradeTest, ChipPayeeAndSwipedPayerMoveTheMoneyOnceAndKeepTheRecord) {
    auto trade = privateTransfer("12.34");
    trade->transferInHolderName = "李四";
    handler->presentCard(ReaderCard::chip(kPayee));
    // Counted before the read and subtracted after it, so that only the commands this read adds
    // are judged.
    const size_t emvBefore = readerCommands(kEmvIns);
    EXPECT_EQ(cardRead([&] { trade->requestTransferInCard(); }), "ok " + kPayee);
    EXPECT_EQ(readerCommands(kEmvIns) - emvBefore, 3u) << "start, progress and end of the payee's chip";
    EXPECT_EQ(trade->transferInCardNO, kPayee);

    const Report report = transferBySwipe(trade);

    ASSERT_TRUE(report.success) << report.result.resultDescription.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_EQ(report.result.resultDescription, pos::ServerCode::sharedInstance()->getServerCodeDesc("00"));
    EXPECT_EQ(report.result.transactionType, 914);
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_TRUE(form->onMainThreadOnly());
    const auto requests = requestsOfType(914);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("account2", ""), kPayee);
    EXPECT_EQ(requests[0].value("holder_name2", ""), "李四");
    EXPECT_EQ(requests[0].value("holder_name", ""), "张三");
    EXPECT_EQ(requests[0].value("holder_id", ""), "110101199003070011");
    EXPECT_EQ(requests[0].value("telephone", ""), "13800138000");
    // 12.34 yuan travels as 1234 fen padded with zeros to twelve digits; the journal counts the
    // same fen as a plain number, where a negative net debit is money received.
    EXPECT_EQ(requests[0].value("amount", ""), "000000001234");
    EXPECT_EQ(host->journal().netDebit(kPayer), 1234);
    EXPECT_EQ(host->journal().netDebit(kPayee), -1234);

    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].transType, "914");
    EXPECT_EQ(records[0].transNO, std::to_string(report.result.traceNumber));
    EXPECT_EQ(records[0].payerCardNO, kPayer);
    EXPECT_EQ(records[0].payeeCardNO, kPayee);
    EXPECT_EQ(records[0].payeeName, "李四");
    EXPECT_EQ(records[0].amount, "000000001234");
    EXPECT_EQ(records[0].transDate, requests[0].value("pos_date", ""));
}

// The host closes the connection on the request, so a record found afterwards cannot depend on an
// answer. One record beside a net debit of 0 also shows that a record proves an attempt, not a
// movement of money.
TEST_F(TransferTradeTest, ARecordIsKeptBeforeTheRequestLeavesEvenWhenTheHostNeverAnswers) {
    auto trade = privateTransfer("1.00");
    trade->transferInCardNO = kPayee;
    host->trade().setScript(sim::HostScript::CloseOnRequest);
    const Report report = transferBySwipe(trade);
    host->trade().setScript(sim::HostScript::Normal);

    EXPECT_FALSE(report.success);
    EXPECT_FALSE(report.result.needVoid) << "a transfer is settled by its query, never reversed";
    EXPECT_EQ(pos::TransferRecordStore::read().value().size(), 1u);
    EXPECT_EQ(host->journal().netDebit(kPayer), 0);
}

// Unlike the payee's chip, which is read and ended at once, the payer's must stay in its flow
// until the PIN is entered and the request amount certified. The test therefore checks the order
// of reader commands as well as the result.
TEST_F(TransferTradeTest, AChipPayerKeepsItsFlowOpenForThePinAndCertifiesTheRequestAmount) {
    auto trade = privateTransfer("25.50");
    trade->transferInCardNO = kPayee;
    handler->presentCard(ReaderCard::chip());
    ASSERT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
    EXPECT_EQ(handler->commandsOf(kEmvIns, 0x15).size(), 0u) << "no end of the payer's chip flow";
    EXPECT_EQ(trade->cardType, pos::AbstractTrade::kCardTypeChip);
    // The log's length marks where the card read ended; the later search starts at this offset and
    // so passes over the commands of the read itself.
    const size_t afterRead = handler->commandLog().size();

    handler->typePin(kPin);
    const Report report = run(trade);

    ASSERT_TRUE(report.success) << report.result.resultDescription.value_or("");
    EXPECT_EQ(report.result.returnCode, "00") << "the host checks the chip's 9F02 against the request's amount";
    const auto log = handler->commandLog();
    // Commands with other instruction bytes may come in between and are skipped; only a chip or
    // key command counts as the next one here.
    const auto firstCardCommand = std::find_if(log.begin() + static_cast<long>(afterRead), log.end(), [](const auto& c) {
        return c.ins == kEmvIns || c.ins == kKeysIns;
    });
    // Stops the test when no such command was logged, since the iterator is dereferenced just
    // below.
    ASSERT_NE(firstCardCommand, log.end());
    EXPECT_EQ(firstCardCommand->ins, kKeysIns);
    EXPECT_EQ(firstCardCommand->p1, 0x03) << "the PIN is the next command the card sees";
    EXPECT_EQ(requestsOfType(914).at(0).value("EntryMode", ""), "1000");
    EXPECT_EQ(host->journal().netDebit(kPayer), 2550);
}

// Each failure must reach the form as its message and leave the trade as if no card had been read:
// no pan, the stripe card type and an idle reader with no hold to pass on.
TEST_F(TransferTradeTest, PayerReadFailuresReachThePayerForm) {
    struct Case {
        const char* name;
        std::function<void(sim::ReaderCommandHandler&)> script;
        std::optional<std::string> amount;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"reader date refused", [](auto& h) { h.addFault(sim::CommandFault::Refusal, sim::CommandTarget{0x00, 0x03, 1}); },
         "1.00", pos::TradeError::getTradeErrorDesc("<6985>")},
        {"chip progress fails", [](auto& h) { h.scriptEmvProgress(0xFF); }, "1.00", pos::TradeError::getTradeErrorDesc("FF09")},
        {"no amount before a chip read", [](auto&) {}, std::nullopt, "请输入金额!"},
        {"a zero amount before a chip read", [](auto&) {}, "0.00", "请输入金额!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trade = privateTransfer("1.00");
        // Set after the trade is built because a case may need no amount at all, which the
        // helper's text argument does not express.
        trade->amount = c.amount;
        handler->presentCard(ReaderCard::chip());
        c.script(*handler);
        EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "failed " + c.message);
        EXPECT_FALSE(trade->pan.has_value());
        EXPECT_EQ(trade->cardType, pos::AbstractTrade::kCardTypeStripe);
        EXPECT_TRUE(pos::GlobleData::sharedInstance()->isIDLE()) << "the failed read kept the reader";
        EXPECT_FALSE(trade->handOverReaderHold()) << "a launch after the failed read would start on no hold";
    }
    // The handler serves all four cases, so this is a total: the refused date and the two amount
    // cases each fail before the chip is started.
    EXPECT_EQ(handler->commandsOf(kEmvIns, 0x10).size(), 1u) << "only the progress case started the chip";
}

// With no remark given, the payer's phone takes its place in order_number and in the record. The
// journal credits the payee under that same text, so 3.00 yuan appears as -300 there.
TEST_F(TransferTradeTest, ACorporateTransferWithoutRemarkSendsThePayersPhone) {
    auto trade = publicTransfer("3.00");
    const Report report = transferBySwipe(trade);

    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.transactionType, 923);
    const auto request = requestsOfType(923).at(0);
    EXPECT_EQ(request.value("order_number", ""), "13800138000");
    EXPECT_FALSE(request.contains("account2"));
    EXPECT_EQ(host->journal().netDebit("account:13800138000"), -300);
    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payerRemark, "13800138000");
    EXPECT_EQ(records[0].payeeCardNO, "");
}

// The code "o0" comes out as "00". For "51", field 57 "AB余额不足,请换卡" loses its leading "AB" and is
// shown, while "余额不足" without such a lead gives way to the FF24 text.
TEST_F(TransferTradeTest, TheAnswerIsWordedFromItsCodeAndField57) {
    struct Case {
        std::string code;
        std::optional<std::string> field57;
        std::string returnCode;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"o0", std::nullopt, "00", pos::ServerCode::sharedInstance()->getServerCodeDesc("00")},
        {"51", "AB余额不足,请换卡", "51", "余额不足,请换卡"},
        {"51", "余额不足", "51", pos::TradeError::getTradeErrorDesc("FF24")},
        {"51", "", "51", pos::ServerCode::sharedInstance()->getServerCodeDesc("51")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + c.field57.value_or("(none)"));
        // Scripted before the trade runs because it applies to the next 914 request; despite the
        // call's name, the "o0" case is booked as an approval.
        host->tradeService().scripts().declineNext(914, c.code);
        if (c.field57) services().setNextField57(914, *c.field57);
        auto trade = privateTransfer("1.00");
        trade->transferInCardNO = kPayee;
        const Report report = transferBySwipe(trade);
        // Success means that the host answered, not that it approved: a "51" succeeds here too,
        // and only returnCode tells them apart.
        EXPECT_TRUE(report.success);
        EXPECT_EQ(report.result.returnCode, c.returnCode);
        EXPECT_EQ(report.result.resultDescription, c.text);
    }
    // Four transfers of 1.00 were sent, yet the total is 100 fen: the "o0" one alone.
    EXPECT_EQ(host->journal().netDebit(kPayer), 100) << "only the approval moved money";
}
