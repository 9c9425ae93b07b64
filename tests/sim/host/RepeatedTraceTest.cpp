// A trade frame the payment host receives a second time (the same signed bytes, or another
// trade under a trace its terminal's batch has booked already) is refused as a repeated
// transmission and moves nothing, also after the host is started again on its journal; the
// trade booked first can still be voided, refunded or reversed. The journal is the oracle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"
#include "tests/support/FreshTestFolder.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::HostCode;
using sim::TestCards;
using simtest::CardRequests;
using TradeState = sim::HostJournal::TradeState;

class RepeatedTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("repeated-trace");
        startHost();
    }
    void TearDown() override {
        requests.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // A host on the journal file, as a program run started again would be, its terminal given
    // the requests' fixed work keys.
    void startHost() {
        requests.reset();
        host.reset();
        host = std::make_unique<sim::PaymentHost>((folder / "journal.db").string());
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        requests = std::make_unique<CardRequests>(*host);
    }

    // The frame on a connection of its own; the answer as the phone reads it.
    Json sendFrame(const Bytes& frame) const {
        simtest::HostClient client(host->trade().port());
        if (!client.send(frame)) return Json::object();
        const auto body = client.answer();
        if (!body || body->size() < sim::TradeService::kMacLength) return Json::object();
        return simtest::phoneReads(Bytes(body->begin(), body->end() - sim::TradeService::kMacLength))
            .value_or(Json::object());
    }
    std::string code(const Json& fields) const { return sendFrame(requests->macd(fields)).value("return_code", ""); }

    Json sale(int64_t trace, int64_t amount) const {
        return CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, amount);
    }
    // A void (902) or refund (903) of the sale answered with `saleReply`.
    Json afterSale(int transType, const Json& saleReply, int64_t trace, int64_t amount) const {
        Json fields =
            CardRequests::trade(requests->stripe(normal, transType == 902 ? normal.pin : ""), transType, trace, amount);
        fields["old_trace"] = saleReply.value("trace", 0);
        fields["OldRetriRefNum"] = saleReply.value("RetriRefNum", "");
        return fields;
    }
    static Json reversalOf(int64_t oldTrace, int64_t trace) {
        return CardRequests::trade({{"old_trace", oldTrace}}, 904, trace, -1);
    }
    // A paid service of that kind with what it needs.
    Json paid(int transType, int64_t trace, int64_t amount) const {
        return CardRequests::serviceNeeds(
            CardRequests::trade(requests->stripe(normal, normal.pin), transType, trace, amount), transType);
    }
    // A trade that moves money, of that type under that trace: a void or a refund is of a sale
    // approved just before it under the trace before.
    void moneyTrade(int transType, int64_t trace, Json& fields) const {
        if (transType == 902 || transType == 903) {
            const Json sold = requests->send(sale(trace - 1, 5000)).value_or(Json::object());
            ASSERT_EQ(sold.value("return_code", ""), HostCode::kApproved);
            fields = afterSale(transType, sold, trace, transType == 902 ? 5000 : 1200);
        } else {
            fields = paid(transType, trace, 1234);
        }
    }
    std::optional<sim::HostJournal::Trade> tradeOfTrace(int64_t trace) const {
        return host->journal().tradeByTrace(CardRequests::kSerial, trace);
    }
    int64_t netDebit() const { return host->journal().netDebit(normal.pan); }

    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;
    std::unique_ptr<CardRequests> requests;
    const sim::TestCard& normal = TestCards::normal();
};

struct MoneyKind {
    const char* name;
    int transType;
    // Whether a reversal gives the money back (the transfers, repayment and top-ups are final).
    bool reversible;
};

// Every trade that moves money under its own trace.
const MoneyKind kMoneyKinds[] = {
    {"sale", 901, true},
    {"void", 902, true},
    {"refund", 903, true},
    {"repayment", 911, false},
    {"card transfer", 914, false},
    {"top-up", 916, false},
    {"second top-up", 918, false},
    {"account transfer", 923, false},
    {"laboratory payment", 927, true},
    {"taxi fare", 929, true},
    {"fixed taxi fare", 934, true},
};

// The same signed frame twice: the second is refused and moves nothing; the trade booked
// first stands as booked and can still be reversed.
TEST_F(RepeatedTraceTest, TheSameSignedFrameTwiceIsBookedOnce) {
    int64_t trace = 100;
    for (const MoneyKind& kind : kMoneyKinds) {
        SCOPED_TRACE(kind.name);
        trace += 10;
        Json fields;
        ASSERT_NO_FATAL_FAILURE(moneyTrade(kind.transType, trace, fields));
        const Bytes frame = requests->macd(fields);
        const int64_t before = netDebit();
        const Json first = sendFrame(frame);
        ASSERT_EQ(first.value("return_code", ""), HostCode::kApproved);
        const int64_t booked = netDebit();
        ASSERT_NE(booked, before);
        const auto movements = host->journal().movements().size();

        EXPECT_EQ(sendFrame(frame).value("return_code", ""), HostCode::kDuplicateTransmission);
        EXPECT_EQ(netDebit(), booked);
        EXPECT_EQ(host->journal().movements().size(), movements) << "nobody's money moved";
        const auto original = tradeOfTrace(trace);
        ASSERT_TRUE(original);
        EXPECT_EQ(original->reference, first.value("RetriRefNum", ""));
        EXPECT_EQ(original->returnCode, HostCode::kApproved);

        if (kind.reversible) {
            EXPECT_EQ(code(reversalOf(trace, trace + 1)), HostCode::kApproved);
            EXPECT_EQ(netDebit(), before) << "the trade booked first is reversed";
        }
    }
}

// A trade answered "96" moved nothing, and its reversal is answered "00": the trade, sent again
// late under its trace, is then refused and moves nothing, whatever its kind.
TEST_F(RepeatedTraceTest, ATradeSentAfterItsReversalOfANinetySixIsRefused) {
    int64_t trace = 500;
    for (const MoneyKind& kind : kMoneyKinds) {
        SCOPED_TRACE(kind.name);
        trace += 10;
        Json fields;
        ASSERT_NO_FATAL_FAILURE(moneyTrade(kind.transType, trace, fields));
        const int64_t before = netDebit();
        host->tradeService().scripts().declineNext(kind.transType, HostCode::kSystemMalfunction);
        ASSERT_EQ(code(fields), HostCode::kSystemMalfunction);
        ASSERT_EQ(code(reversalOf(trace, trace + 1)), HostCode::kApproved);
        EXPECT_EQ(code(fields), HostCode::kInvalidTrade) << "the late original is refused";
        EXPECT_EQ(netDebit(), before) << "nobody's money moved";
    }
}

// A sale sent again under its trace with another amount books nothing; the sale booked first
// is still found by its trace, to be voided or refunded.
TEST_F(RepeatedTraceTest, ASaleRepeatedWithAnotherAmountLeavesTheFirstToVoidOrRefund) {
    for (const int afterSaleType : {902, 903}) {
        SCOPED_TRACE(afterSaleType == 902 ? "void" : "refund");
        const int64_t trace = afterSaleType == 902 ? 10 : 20;
        const int64_t before = netDebit();
        const Json sold = requests->send(sale(trace, 1234)).value_or(Json::object());
        ASSERT_EQ(sold.value("return_code", ""), HostCode::kApproved);
        EXPECT_EQ(code(sale(trace, 999)), HostCode::kDuplicateTransmission);
        EXPECT_EQ(netDebit(), before + 1234);

        EXPECT_EQ(code(afterSale(afterSaleType, sold, trace + 1, 1234)), HostCode::kApproved);
        EXPECT_EQ(netDebit(), before);
        EXPECT_EQ(tradeOfTrace(trace)->state, afterSaleType == 902 ? TradeState::Voided : TradeState::Refunded);
    }
}

// The journal remembers what was booked: a host started again refuses the repeat as well, and
// the sale booked before it stopped is voided.
TEST_F(RepeatedTraceTest, ARepeatAfterTheHostStartsAgainIsRefused) {
    const Bytes frame = requests->macd(sale(7, 1234));
    const Json sold = sendFrame(frame);
    ASSERT_EQ(sold.value("return_code", ""), HostCode::kApproved);
    startHost();
    EXPECT_EQ(sendFrame(frame).value("return_code", ""), HostCode::kDuplicateTransmission);
    EXPECT_EQ(netDebit(), 1234);
    EXPECT_EQ(code(afterSale(902, sold, 8, 1234)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0);
}

}  // namespace
