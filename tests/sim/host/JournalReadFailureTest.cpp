// The payment host when one read of its journal fails (another program holds the journal for
// that read alone): the host answers "96" and moves nothing, never as if the rows were not there.
// And the answers that hang on the balance or on a query's trace at their edges.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/FieldDomains.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/JournalRead.h"
#include "sim/host/PaymentHost.h"
#include "sim/host/SaleService.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"
#include "support/JournalLock.h"
#include "tests/support/FreshTestFolder.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::SaleService;
using sim::TestCards;
using simtest::CardRequests;

using JournalHolder = simtest::JournalLock;

class JournalReadFailureTest : public ::testing::Test {
public:
    void SetUp() override {
        folder = test::freshTestFolder("journal-read-failure");
        const std::string path = (folder / "journal.db").string();
        host = std::make_unique<sim::PaymentHost>(path);
        // Only the wait for the other connection's hold is shortened.
        host->journal().setBusyTimeout(std::chrono::milliseconds(50));
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        requests = std::make_unique<CardRequests>(*host);
        holder = std::make_unique<JournalHolder>(path);
    }
    void TearDown() override {
        if (host) host->setPointHook(nullptr);
        holder.reset();
        requests.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // The journal is held for the read named `what` alone, each time it is made.
    void holdDuringRead(const std::string& what) {
        JournalHolder* journal = holder.get();
        host->setPointHook([journal, reading = "reading-" + what, read = "read-" + what](const char* point, int) {
            if (point == reading) journal->hold();
            if (point == read) journal->letGo();
        });
    }

    std::string code(const Json& fields) {
        return requests->send(fields).value_or(Json::object()).value("return_code", "");
    }
    Json paid(const sim::TestCard& card, int transType, int64_t trace, int64_t amount) const {
        Json fields = CardRequests::trade(requests->stripe(card, card.pin), transType, trace, amount);
        if (transType == 914) fields["account2"] = kPayee;
        if (transType == 911) fields["account2"] = kCreditCard;
        if (transType == 916 || transType == 918) fields["telephone"] = "13800000001";
        if (transType == SaleService::kOfflineRecord) fields["EMVTC"] = kOfflineRecordData;
        return fields;
    }
    static Json queryOf(int queryType, int64_t oldTrace, int64_t trace) {
        return CardRequests::trade({{"old_trace", oldTrace}}, queryType, trace, -1);
    }
    // A void (902) or refund (903) of the sale answered with `saleReply`.
    Json afterSale(int transType, const Json& saleReply, int64_t trace) const {
        Json fields =
            CardRequests::trade(requests->stripe(normal, transType == 902 ? normal.pin : ""), transType, trace, 1234);
        fields["old_trace"] = saleReply.value("trace", 0);
        fields["OldRetriRefNum"] = saleReply.value("RetriRefNum", "");
        return fields;
    }

    static constexpr const char* kOfflineRecordData = "0A0B0C0D";
    static constexpr const char* kPayee = "6222021234567890144";
    static constexpr const char* kCreditCard = "6222021234567890136";
    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;
    std::unique_ptr<CardRequests> requests;
    std::unique_ptr<JournalHolder> holder;
    const sim::TestCard& normal = TestCards::normal();
    const sim::TestCard& low = TestCards::lowBalance();
};

// Each read a money answer hangs on. The trade before it (none, a sale or a paid service of
// trace 1) is booked with the journal free; the request under test comes as trace 2 while the
// journal is held for its read. A host that took the failure for "nothing there" would approve
// a sale above the low card's balance, answer a query or a void "not found" (so the operator pays
// again), or give nothing back on a reversal it then ends.
class JournalReadFailureMoneyTest;

struct UnreadMoneyRead {
    const char* name;
    const char* read;
    int before;  // 0 for nothing, else the trade type booked first
    bool lowCard;  // the trade before spends the low card's whole balance
    std::function<Json(JournalReadFailureMoneyTest&, const Json& before)> request;
};

void PrintTo(const UnreadMoneyRead& read, std::ostream* out) { *out << read.name; }

class JournalReadFailureMoneyTest : public JournalReadFailureTest,
                                    public ::testing::WithParamInterface<UnreadMoneyRead> {
public:
    Json paidOnLow(int transType) { return paid(low, transType, 2, low.openingBalance); }
    Json query(int queryType) { return queryOf(queryType, 1, 2); }
};

TEST_P(JournalReadFailureMoneyTest, AReadTheJournalCannotMakeIsAnsweredSystemErrorAndMovesNothing) {
    const UnreadMoneyRead& read = GetParam();
    Json before = Json::object();
    if (read.before != 0) {
        const Json first = read.lowCard ? paid(low, read.before, 1, low.openingBalance) : paid(normal, read.before, 1, 1234);
        before = requests->send(first).value_or(Json::object());
        ASSERT_EQ(before.value("return_code", ""), HostCode::kApproved);
    }
    const int64_t normalBefore = host->journal().netDebit(normal.pan);
    const int64_t lowBefore = host->journal().netDebit(low.pan);
    holdDuringRead(read.read);
    EXPECT_EQ(code(read.request(*this, before)), HostCode::kSystemMalfunction);
    host->setPointHook(nullptr);
    EXPECT_EQ(host->journal().netDebit(low.pan), lowBefore) << "nothing moved: the low card is not overdrawn";
    EXPECT_EQ(host->journal().netDebit(normal.pan), normalBefore) << "nothing moved";
}

INSTANTIATE_TEST_SUITE_P(
    Reads, JournalReadFailureMoneyTest,
    ::testing::Values(
        UnreadMoneyRead{"SaleBalance", "balance", 901, true,
                        [](auto& test, const Json&) { return test.paidOnLow(901); }},
        UnreadMoneyRead{"ServiceBalance", "balance", 914, true,
                        [](auto& test, const Json&) { return test.paidOnLow(914); }},
        UnreadMoneyRead{"BalanceInquiry", "balance", 0, false,
                        [](auto& test, const Json&) {
                            return CardRequests::trade(test.requests->stripe(test.normal, test.normal.pin), 905, 2, -1);
                        }},
        UnreadMoneyRead{"TransferQuery", "services", 914, false, [](auto& test, const Json&) { return test.query(915); }},
        UnreadMoneyRead{"RepaymentQuery", "services", 911, false, [](auto& test, const Json&) { return test.query(912); }},
        UnreadMoneyRead{"RechargeQuery", "services", 916, false, [](auto& test, const Json&) { return test.query(917); }},
        UnreadMoneyRead{"SecondRechargeQuery", "services", 918, false,
                        [](auto& test, const Json&) { return test.query(919); }},
        // A repeat of a record booked already would be booked twice if the failure read "not booked".
        UnreadMoneyRead{"OfflineRecordRepeat", "offline-record", SaleService::kOfflineRecord, false,
                        [](auto& test, const Json&) {
                            return test.paid(test.normal, SaleService::kOfflineRecord, 2, 1234);
                        }},
        UnreadMoneyRead{"VoidsSale", "trade-by-trace", 901, false,
                        [](auto& test, const Json& sale) { return test.afterSale(902, sale, 2); }},
        UnreadMoneyRead{"RefundsSale", "trade-by-trace", 901, false,
                        [](auto& test, const Json& sale) { return test.afterSale(903, sale, 2); }},
        UnreadMoneyRead{"ReversalsTrade", "trade-by-trace", 901, false,
                        [](auto&, const Json&) {
                            return CardRequests::trade({{"old_trace", 1}, {"old_trans_type", 901}}, 904, 2, -1);
                        }},
        UnreadMoneyRead{"CertificatesSale", "trade-by-reference", 901, false,
                        [](auto&, const Json& sale) {
                            return CardRequests::trade(
                                {{"RetriRefNum", sale.value("RetriRefNum", "")}, {"EMVTC", "0123456789ABCDEF"}}, 907,
                                2, -1);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller that takes the value of a failed read without looking stops there, in every build
// (an assertion would be compiled out of an optimised host, which would go on with no rows).
TEST(JournalReadValueTest, TakingTheValueOfAFailedReadStopsInEveryBuild) {
    EXPECT_DEATH(
        {
            const auto read = sim::JournalRead<int>::failure();
            std::printf("%d\n", *read);
        },
        "a failed journal read was taken for its value");
}

// A query answered "96" noted nothing: the operator's query sent again finds the transfer.
TEST_F(JournalReadFailureTest, AQueryWhoseLedgerReadFailedFindsTheTradeWhenAskedAgain) {
    ASSERT_EQ(code(paid(normal, 914, 1, 1234)), HostCode::kApproved);
    holdDuringRead("services");
    EXPECT_EQ(code(queryOf(915, 1, 2)), HostCode::kSystemMalfunction);
    host->setPointHook(nullptr);
    EXPECT_EQ(code(queryOf(915, 1, 3)), HostCode::kApproved);
    EXPECT_EQ(host->journal().netDebit(normal.pan), 1234) << "charged once";
}

// Keys the journal did not keep would be gone after a restart (every request refused until a new
// sign-in): the sign-in that handed them out is answered "96".
TEST_F(JournalReadFailureTest, ASignInWhoseKeysCannotBeKeptIsAnsweredSystemError) {
    ASSERT_TRUE(holder->run("ALTER TABLE terminal_keys RENAME TO away"));
    simtest::HostClient client(host->trade().port());
    ASSERT_TRUE(client.send(platform::TextEncoding::toGB18030(
        platform::dumpJson({{"trans_type", 900}, {"trace", 0}, {"psam_no", CardRequests::kSerial}}))));
    const auto body = client.answer();
    ASSERT_TRUE(holder->run("ALTER TABLE away RENAME TO terminal_keys"));
    ASSERT_TRUE(body && body->size() > 8);
    const auto reply = simtest::phoneReads(platform::Bytes(body->begin(), body->end() - 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("return_code", ""), HostCode::kSystemMalfunction);
    EXPECT_FALSE(reply->contains("MacKey"));
}

// A key-management frame: its header ("00"), then the data.
platform::Bytes keyFrame(const platform::Bytes& data, const std::string& serial) {
    platform::Bytes frame = {0, 0, 0, 0, 0, '0', '0'};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), serial.begin(), serial.end());
    return frame;
}

// A master key the journal did not keep would be lost to a restarted host, which would go on
// with the old one: the exchange hands out no key and the terminal keeps its old one.
TEST_F(JournalReadFailureTest, AMasterKeyThatCannotBeKeptIsNotIssued) {
    const platform::Bytes transportKey(16, 0x22);
    const std::string productSerial = "R8EMU0000001";
    const platform::Bytes oldKey = host->terminals().byProductSerial(productSerial)->masterKey;
    simtest::HostClient client(host->keyManagement().port());
    ASSERT_TRUE(client.send(keyFrame(platform::Bytes(8, 0x11), productSerial)));
    const auto first = client.answer();
    ASSERT_TRUE(first && first->size() == 7u + 16u);
    const platform::Bytes hostRandom(first->begin() + 15, first->end());
    ASSERT_TRUE(holder->run("ALTER TABLE terminal_keys RENAME TO away"));
    ASSERT_TRUE(client.send(keyFrame(*sim::HostCrypto::encrypt(transportKey, hostRandom), productSerial)));
    const auto second = client.answer();
    ASSERT_TRUE(holder->run("ALTER TABLE away RENAME TO terminal_keys"));
    ASSERT_TRUE(second && second->size() >= 7u);
    EXPECT_EQ(std::string(second->begin() + 5, second->begin() + 7), HostCode::kSystemMalfunction);
    EXPECT_EQ(second->size(), 7u) << "no key";
    EXPECT_EQ(host->terminals().byProductSerial(productSerial)->masterKey, oldKey);
}

// A trade held past the terminal's wait carries a trace below its query's own; a query for a
// trace the terminal has not used yet keeps no note, so the terminal's own trade of that trace
// is taken when it comes. The phone's trace never wraps: one far ahead of the query's own is not
// used, and one past 999,999 behind it is.
struct QueriedTrace {
    const char* name;
    int64_t own;    // the query's own trace
    int64_t asked;  // the trace it asks for, then the transfer's
    const char* transferCode;
};

void PrintTo(const QueriedTrace& traces, std::ostream* out) { *out << traces.name; }

class JournalReadFailureTraceTest : public JournalReadFailureTest,
                                    public ::testing::WithParamInterface<QueriedTrace> {};

TEST_P(JournalReadFailureTraceTest, OnlyAQueryForAUsedTraceRefusesItsLateTrade) {
    const QueriedTrace& traces = GetParam();
    EXPECT_EQ(code(queryOf(915, traces.asked, traces.own)), HostCode::kOriginalNotFound);
    EXPECT_EQ(code(paid(normal, 914, traces.asked, 1234)), traces.transferCode);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, JournalReadFailureTraceTest,
    ::testing::Values(QueriedTrace{"NotUsedYet", 1042, 1047, HostCode::kApproved},
                      QueriedTrace{"NextTrace", 1042, 1043, HostCode::kApproved},
                      QueriedTrace{"UsedBefore", 1052, 1050, HostCode::kInvalidTrade},
                      QueriedTrace{"FarAhead", 1042, 1042 + 600'000, HostCode::kApproved},
                      QueriedTrace{"FarBehind", 1'000'042, 42, HostCode::kInvalidTrade},
                      QueriedTrace{"PastTheSixDigits", 1'000'042, 999'998, HostCode::kInvalidTrade},
                      QueriedTrace{"AheadPastTheSixDigits", 999'998, 1'000'005, HostCode::kApproved}),
    [](const auto& info) { return std::string(info.param.name); });

// A query naming a trace no phone sends (at the ends of 64 bits) is refused as malformed and
// notes nothing: the terminal's trade of trace 1 is taken when it comes.
TEST_F(JournalReadFailureTest, AQueryForATraceOutOfRangeIsRefusedAndNotesNothing) {
    for (const int64_t asked : {INT64_MIN, int64_t{-1}, sim::FieldDomains::kMaxTrace + 1, INT64_MAX})
        EXPECT_EQ(code(queryOf(915, asked, 1042)), HostCode::kFormatError) << asked;
    EXPECT_EQ(code(paid(normal, 914, 1, 1234)), HostCode::kApproved);
    EXPECT_EQ(host->journal().netDebit(normal.pan), 1234);
}

// The whole balance pays; one cent more does not.
struct BalanceEdge {
    const char* name;
    int transType;
    int64_t amount;
    const char* code;
};

void PrintTo(const BalanceEdge& edge, std::ostream* out) { *out << edge.name; }

class JournalReadFailureBalanceTest : public JournalReadFailureTest,
                                      public ::testing::WithParamInterface<BalanceEdge> {};

TEST_P(JournalReadFailureBalanceTest, ExactlyTheBalancePaysAndOneCentMoreDoesNot) {
    const BalanceEdge& edge = GetParam();
    ASSERT_EQ(low.openingBalance, 1000);
    EXPECT_EQ(code(paid(low, edge.transType, 1, edge.amount)), edge.code);
    const bool approved = std::string(edge.code) == HostCode::kApproved;
    EXPECT_EQ(host->journal().netDebit(low.pan), approved ? edge.amount : 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, JournalReadFailureBalanceTest,
                         ::testing::Values(BalanceEdge{"SaleOfTheBalance", 901, 1000, HostCode::kApproved},
                                           BalanceEdge{"SaleOfOneCentMore", 901, 1001, HostCode::kInsufficientFunds},
                                           BalanceEdge{"TransferOfTheBalance", 914, 1000, HostCode::kApproved},
                                           BalanceEdge{"TransferOfOneCentMore", 914, 1001,
                                                       HostCode::kInsufficientFunds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
