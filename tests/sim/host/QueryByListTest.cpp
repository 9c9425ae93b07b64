// A query carrying what the member system's trade list shows (its date without dashes, its
// trace number) finds the service trade the list shows, whatever date the reader's clock gave
// the trade and however far its trace has run: a "not found" would have the operator pay again.
// The journal is the money oracle: the card is charged once.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/JournalLedger.h"
#include "support/CardRequests.h"

namespace {

using platform::Json;
using sim::TestCards;
using simtest::CardRequests;

constexpr const char* kOperator = "op-query";
constexpr int64_t kAmount = 1000;

struct ListedQuery {
    const char* name;
    int paidType;
    int queryType;
    const char* foundCode;
    int64_t trace;
    bool readerDayBehind;  // the reader's date is the day before the host's
};

void PrintTo(const ListedQuery& query, std::ostream* out) { *out << query.name; }

// The day before today, as the reader would send it (yyyyMMdd).
std::string yesterday() {
    const std::time_t before = std::time(nullptr) - 24 * 60 * 60;
    std::tm parts{};
    localtime_r(&before, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &parts);
    return text;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &parts);
    return text;
}

std::string withoutDashes(const std::string& date) {
    std::string digits;
    for (const char c : date)
        if (c != '-') digits += c;
    return digits;
}

// The trace the app reads out of the list's "transNo".
int64_t traceOf(const std::string& transNo) {
    int64_t trace = 0;
    for (const char c : transNo) {
        if (c < '0' || c > '9') break;
        trace = trace * 10 + (c - '0');
    }
    return trace;
}

class QueryByListTest : public ::testing::TestWithParam<ListedQuery> {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    Json paid(const ListedQuery& query) const {
        const auto& card = TestCards::normal();
        Json fields = CardRequests::trade(requests.stripe(card, card.pin), query.paidType, query.trace, kAmount);
        fields["member_no"] = kOperator;
        fields["pos_date"] = query.readerDayBehind ? yesterday() : today();
        if (query.paidType == 914) fields["account2"] = "6222021234567890144";
        if (query.paidType == 911) fields["account2"] = "6222021234567890136";
        if (query.paidType == 916 || query.paidType == 918) fields["telephone"] = "13800000001";
        return fields;
    }
    std::string code(const Json& fields) const {
        return requests.send(fields).value_or(Json::object()).value("return_code", "");
    }

    sim::PaymentHost host;
    CardRequests requests{host};
};

TEST_P(QueryByListTest, AQueryCarryingTheListsDateAndTraceFindsTheTrade) {
    const ListedQuery& query = GetParam();
    ASSERT_EQ(code(paid(query)), sim::HostCode::kApproved);

    const sim::JournalLedger ledger(host.journal());
    const auto rows = ledger.rows(kOperator);
    ASSERT_FALSE(rows.failed());
    ASSERT_EQ(rows->size(), 1u);
    const Json& row = rows->front().row;
    EXPECT_EQ(traceOf(row.value("transNo", "")), query.trace) << "the list names the trade's own trace";

    Json ask = CardRequests::trade({{"old_trace", traceOf(row.value("transNo", ""))},
                                    {"date", withoutDashes(row.value("transDate", ""))}},
                                   query.queryType, query.trace + 1, 0);
    EXPECT_EQ(code(ask), query.foundCode);
    EXPECT_EQ(host.journal().netDebit(TestCards::normal().pan), kAmount) << "charged once";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QueryByListTest,
    ::testing::Values(ListedQuery{"TransferReaderDayBehind", 914, 915, "00", 5, true},
                      ListedQuery{"RepaymentReaderDayBehind", 911, 912, "00", 5, true},
                      ListedQuery{"TopUpReaderDayBehind", 916, 917, "00", 5, true},
                      ListedQuery{"SecondTopUpReaderDayBehind", 918, 919, "S0", 5, true},
                      ListedQuery{"TransferPastSixDigits", 914, 915, "00", 1'000'005, false},
                      ListedQuery{"RepaymentPastSixDigits", 911, 912, "00", 1'000'005, false},
                      ListedQuery{"TopUpPastSixDigits", 916, 917, "00", 1'000'005, false},
                      ListedQuery{"SecondTopUpPastSixDigits", 918, 919, "S0", 1'000'005, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
