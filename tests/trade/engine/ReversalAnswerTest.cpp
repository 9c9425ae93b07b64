// test-labels: threads
// A sale whose answer was lost owes its reversal. Only an answer that names the reversal's own
// request and shows the sale undone (or never booked) lets the reversal go: a signed "00" naming
// another trace or reader, or a refusal or format error of the host, leaves it owed and tells the
// operator that the sale may stand, while the host's journal shows it standing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/PendingReversal.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

constexpr int kSale = 901;

class ReversalAnswerTest : public trade_test::SignedInHostSuite {
protected:
    void SetUp() override {
        SignedInHostSuite::SetUp();
        pan = sim::TestCards::normal().pan;
        before = host->journal().netDebit(pan);
        host->tradeService().addFault(kSale, sim::MessageFault::Close);
        const Report lost = sale(sim::ReaderCard::stripe(), "12.34");
        ASSERT_TRUE(lost.result.needVoid);
        saleTrace = lost.result.traceNumber;
        ASSERT_EQ(host->journal().netDebit(pan) - before, 1234) << "the host booked the sale";
        ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }

    Report reverse() {
        auto trade = configured(Offline<pos::AutoVOID>::make());
        trade->oldTrace = saleTrace;
        trade->oldTransactionType = kSale;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    // The host never sees a reversal: each one is answered, signed with the reader's MAC key,
    // by what `answer` makes of its request's fields.
    void answerReversalsFalsely(std::function<platform::Json(const platform::Json& request)> answer) {
        sim::PaymentHost* served = host.get();
        host->trade().setResponder([served, answer](const platform::Bytes& request) {
            if (request.size() < 8) return served->tradeService().respond(request);
            const platform::Json fields = platform::Json::parse(
                platform::TextEncoding::fromGB18030(platform::Bytes(request.begin(), request.end() - 8)).value_or(""),
                nullptr, false);
            if (!fields.is_object() || fields.value("trans_type", 0) != pos::AutoVOID::kTradeType)
                return served->tradeService().respond(request);
            platform::Bytes text = platform::TextEncoding::toGB18030(answer(fields).dump());
            const auto terminal = served->terminals().byHardwareSerial(fields.value("psam_no", ""));
            const auto mac = sim::HostCrypto::messageMac(*terminal->macKey, text, std::nullopt);
            text.insert(text.end(), mac->begin(), mac->end());
            return sim::TlsServer::Answer{text};
        });
    }

    void expectOwedAndStanding(const Report& report) {
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, pos::AutoVOID::kCodeReversalFailed);
        const auto left = pos::PendingReversal::entries().value();
        ASSERT_EQ(left.size(), 1u) << "still owed";
        EXPECT_EQ(left[0].oldTrace, saleTrace);
        const auto booked = hostTrade(saleTrace);
        ASSERT_TRUE(booked);
        EXPECT_EQ(booked->state, sim::HostJournal::TradeState::Approved);
        EXPECT_EQ(host->journal().netDebit(pan) - before, 1234) << "the sale stands";
    }

    std::string pan;
    int64_t before = 0;
    int32_t saleTrace = 0;
};

struct FalseAnswer {
    const char* name;
    std::function<void(platform::Json& answer)> change;
};

TEST_F(ReversalAnswerTest, ApprovalNamingAnotherRequestKeepsTheReversalOwed) {
    const FalseAnswer cases[] = {
        {"another trace", [](platform::Json& a) { a["trace"] = a.value("trace", 0) + 50; }},
        {"another reader", [](platform::Json& a) { a["psam_no"] = "HW-OTHER-READER"; }},
        {"no trace", [](platform::Json& a) { a.erase("trace"); }},
        {"no reader", [](platform::Json& a) { a.erase("psam_no"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerReversalsFalsely([&c](const platform::Json& request) {
            platform::Json answer = {{"return_code", "00"}, {"return_describe", "交易成功"},
                                     {"trace", request.value("trace", 0)}, {"psam_no", request.value("psam_no", "")},
                                     {"lBatchNo", request.value("lBatchNo", "")}};
            c.change(answer);
            return answer;
        });
        expectOwedAndStanding(reverse());
        EXPECT_TRUE(host->journal().messagesOfType(pos::AutoVOID::kTradeType).empty());
    }
}

// Codes the host gives a reversal that found its original and could not undo it, or that it
// could not read: none shows the sale undone. The genuine answer that follows does.
TEST_F(ReversalAnswerTest, OnlyAnUndoingAnswerLetsTheReversalGo) {
    for (const char* code : {"05", "12", "30", "40", "94", "E2"}) {
        SCOPED_TRACE(code);
        host->tradeService().scripts().declineNext(pos::AutoVOID::kTradeType, code);
        const Report report = reverse();
        expectOwedAndStanding(report);
        EXPECT_EQ(report.result.resultDescription, pos::AutoVOID::kOriginalMayStandText);
    }
    const Report undone = reverse();
    EXPECT_TRUE(undone.success);
    EXPECT_EQ(undone.result.returnCode, "00");
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    EXPECT_EQ(hostTrade(saleTrace)->state, sim::HostJournal::TradeState::Reversed);
    EXPECT_EQ(host->journal().netDebit(pan), before);
}

}  // namespace
