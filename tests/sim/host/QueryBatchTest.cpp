// A service query or order notice names its trade by terminal, batch and trace: two batches
// that share a trace (two phones on one reader, or a phone whose store went back) hold two
// trades under it, and each request is answered about the trade of the batch it names, or
// "not found", never about its namesake. The journal's service rows are the oracle.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::TestCards;
using simtest::CardRequests;

constexpr const char* kFirstBatch = "000001";
constexpr const char* kSecondBatch = "000002";
constexpr const char* kUnusedBatch = "000003";
constexpr int64_t kSharedTrace = 5;
constexpr const char* kDate = "20261213";

Json inBatch(Json fields, const char* batch) {
    fields["lBatchNo"] = batch;
    return fields;
}

class QueryBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    Json send(const Json& fields) const { return requests.send(fields).value_or(Json::object()); }

    // A paid service of that kind under the shared trace, from the normal card swiped.
    Json paid(int transType, int64_t amount, const char* batch) const {
        Json fields = CardRequests::trade(requests.stripe(normal, normal.pin), transType, kSharedTrace, amount);
        fields["pos_date"] = kDate;
        if (transType == 914) fields["account2"] = "6222021234567890144";
        if (transType == 911) fields["account2"] = "6222021234567890136";
        if (transType == 916 || transType == 918) fields["telephone"] = "13800000001";
        if (transType == 923) fields["order_number"] = "P0001";
        if (transType == 927) fields["business_code"] = "3400000011";
        return send(inBatch(fields, batch));
    }

    sim::PaymentHost host;
    CardRequests requests{host};
    const sim::TestCard& normal = TestCards::normal();
};

// A query kind and how its answer tells the trade it found: by its code, or (statusInPayMessage)
// by the processing status its "pay_msg" carries.
struct QueryKind {
    const char* name;
    int paidType;
    int queryType;
    bool statusInPayMessage;
    const char* done;      // of the approved trade
    const char* failed;    // of the declined one
    const char* notFound;
};

void PrintTo(const QueryKind& kind, std::ostream* out) { *out << kind.name; }

std::string outcome(const QueryKind& kind, const Json& reply) {
    const std::string code = reply.value("return_code", "");
    if (!kind.statusInPayMessage || code != HostCode::kApproved) return code;
    const std::string message = reply.value("pay_msg", "");
    return message.size() < 66 ? "(no status)" : message.substr(64, 2);
}

class QueryBatchKindTest : public QueryBatchTest, public ::testing::WithParamInterface<QueryKind> {
protected:
    std::string asked(const char* batch, int64_t ownTrace) const {
        const QueryKind& kind = GetParam();
        const Json query = CardRequests::trade({{"old_trace", kSharedTrace}, {"date", kDate}}, kind.queryType, ownTrace, 0);
        return outcome(kind, send(inBatch(query, batch)));
    }
};

TEST_P(QueryBatchKindTest, AQueryIsAnsweredAboutTheTradeOfTheBatchItNames) {
    const QueryKind& kind = GetParam();
    ASSERT_EQ(paid(kind.paidType, 1000, kFirstBatch).value("return_code", ""), HostCode::kApproved);
    host.tradeService().scripts().declineNext(kind.paidType, "05");
    ASSERT_EQ(paid(kind.paidType, 2000, kSecondBatch).value("return_code", ""), "05");

    EXPECT_EQ(asked(kFirstBatch, 6), kind.done) << "the first batch's approved trade";
    EXPECT_EQ(asked(kSecondBatch, 7), kind.failed) << "the second batch's declined trade";
    EXPECT_EQ(asked(kUnusedBatch, 8), kind.notFound) << "no trade of that batch";
    EXPECT_EQ(host.journal().netDebit(normal.pan), 1000) << "the queries moved nothing";
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueryBatchKindTest,
                         ::testing::Values(QueryKind{"CardTransfer", 914, 915, false, "00", "05", "25"},
                                           QueryKind{"AccountTransfer", 923, 915, false, "00", "05", "25"},
                                           QueryKind{"Repayment", 911, 912, true, "31", "32", "E6"},
                                           QueryKind{"TopUp", 916, 917, true, "31", "32", "E6"},
                                           QueryKind{"SecondTopUp", 918, 919, false, "S0", "GE", "GK"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The order notice names its payment's batch in the signed order, which may differ from the
// batch it is sent in; the order is linked to that payment's row alone.
TEST_F(QueryBatchTest, AnOrderNoticeLinksThePaymentOfTheBatchItsOrderNames) {
    const Json first = paid(927, 1000, kFirstBatch);
    ASSERT_EQ(first.value("return_code", ""), HostCode::kApproved);
    const Json second = paid(927, 2000, kSecondBatch);
    ASSERT_EQ(second.value("return_code", ""), HostCode::kApproved);

    const Json data = {{"pay_info",
                        {{"trans_amt", CardRequests::cents(1000)},
                         {"card_no", normal.pan},
                         {"batch_no", kFirstBatch},
                         {"reference", first.value("RetriRefNum", "")}}},
                       {"order_no", "ORDER0001"},
                       {"order_type", "2502"}};
    Json notice = CardRequests::trade({{"pan", normal.pan}}, 926, kSharedTrace + 1, 1000);
    notice["old_trace"] = kSharedTrace;
    notice["business_code"] = "3400000011";
    notice["mall_order_json"] = {{"sign_code", sim::ServiceTradeService::orderSignature(data)}, {"json_data", data}};
    EXPECT_EQ(send(inBatch(notice, kSecondBatch)).value("return_code", ""), HostCode::kApproved);

    const auto firstTrade = host.journal().tradeByReference(first.value("RetriRefNum", ""));
    const auto rows = host.journal().serviceRows();
    ASSERT_FALSE(firstTrade.failed() || rows.failed());
    ASSERT_TRUE(firstTrade->has_value());
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& row : *rows) {
        const bool ofFirst = row.tradeId == (*firstTrade)->id;
        EXPECT_EQ(row.order, ofFirst ? "ORDER0001" : "") << (ofFirst ? "the first batch's payment" : "its namesake");
    }
}

}  // namespace
