// A trade at the payment host is named by its terminal, its batch and its trace: a reversal,
// void, refund or certificate finds the trade of the batch it names, never a namesake of
// another batch; a request that books money or names a trade without a trace is refused; and
// a trade answered "96" (not processed) leaves its trace to the same request sent again. The
// journal's trade rows and net debits are the oracles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"
#include "support/JournalLock.h"
#include "tests/support/FreshTestFolder.h"

namespace trade_identity_test {

using platform::Json;
using sim::HostCode;
using sim::TestCard;
using sim::TestCards;
using simtest::CardRequests;
using TradeState = sim::HostJournal::TradeState;

constexpr const char* kFirstBatch = "000001";
constexpr const char* kSecondBatch = "000002";
constexpr int64_t kSharedTrace = 5;

class TradeIdentityTest : public ::testing::Test {
public:
    void SetUp() override {
        folder = test::freshTestFolder("trade-identity");
        path = (folder / "journal.db").string();
        host = std::make_unique<sim::PaymentHost>(path);
        // Only the wait for another connection's hold of the journal is shortened.
        host->journal().setBusyTimeout(std::chrono::milliseconds(50));
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        requests = std::make_unique<CardRequests>(*host);
    }
    void TearDown() override {
        if (host) host->setPointHook(nullptr);
        requests.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    Json answer(const Json& fields) const { return requests->send(fields).value_or(Json::object()); }
    std::string code(const Json& fields) const { return answer(fields).value("return_code", ""); }

    static Json inBatch(Json fields, const char* batch) {
        fields["lBatchNo"] = batch;
        return fields;
    }
    Json saleFields(int64_t trace, int64_t amount) const {
        return CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, amount);
    }
    // An approved sale of the batch; its reply.
    Json sale(const char* batch, int64_t trace, int64_t amount) const {
        const Json reply = answer(inBatch(saleFields(trace, amount), batch));
        EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved) << "sale in batch " << batch;
        return reply;
    }
    // A void (902) or refund (903) of the sale answered with `saleReply`, sent in `batch`.
    Json afterSale(int transType, const Json& saleReply, int64_t trace, int64_t amount, const char* batch) const {
        Json fields =
            CardRequests::trade(requests->stripe(normal, transType == 902 ? normal.pin : ""), transType, trace, amount);
        fields["old_trace"] = saleReply.value("trace", 0);
        fields["OldRetriRefNum"] = saleReply.value("RetriRefNum", "");
        return inBatch(fields, batch);
    }
    static Json reversalOf(int64_t oldTrace, int64_t trace, const char* batch, int oldType = 901) {
        return inBatch(CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", oldType}}, 904, trace, -1),
                       batch);
    }
    // A paid service of that kind with what it needs.
    Json paid(int transType, int64_t trace, int64_t amount) const {
        if (transType == 901) return saleFields(trace, amount);
        Json fields = CardRequests::serviceNeeds(
            CardRequests::trade(requests->stripe(normal, normal.pin), transType, trace, amount), transType);
        if (transType == 920) fields["EMVTC"] = "0A0B0C0D";
        return fields;
    }

    sim::HostJournal::Trade tradeOf(const Json& reply) const {
        const auto read = host->journal().tradeByReference(reply.value("RetriRefNum", ""));
        EXPECT_FALSE(read.failed());
        return read.failed() || !read->has_value() ? sim::HostJournal::Trade{} : **read;
    }
    int64_t netDebit() const { return host->journal().netDebit(normal.pan); }

    // The journal is held by another program for the read named `what` alone, each time it is made.
    void holdDuringRead(const std::string& what) {
        lock = std::make_unique<simtest::JournalLock>(path);
        simtest::JournalLock* journal = lock.get();
        host->setPointHook([journal, reading = "reading-" + what, read = "read-" + what](const char* point, int) {
            if (point == reading) journal->hold();
            if (point == read) journal->letGo();
        });
    }
    void letGo() {
        host->setPointHook(nullptr);
        lock.reset();
    }

    std::filesystem::path folder;
    std::string path;
    std::unique_ptr<sim::PaymentHost> host;
    std::unique_ptr<CardRequests> requests;
    std::unique_ptr<simtest::JournalLock> lock;
    const TestCard& normal = TestCards::normal();
};

// Two sales under the same trace, one in each batch (both booked: a trace names a trade only
// within its batch). The request under test names the first batch's sale; the second batch's
// must stay as it was.
struct NamingRequest {
    const char* name;
    std::function<Json(const TradeIdentityTest&, const Json& first)> request;
    TradeState firstState;
    int64_t firstRefunded;
    int64_t netDebit;  // of the two sales, 1000 and 2000
    bool firstCertified;
};

void PrintTo(const NamingRequest& naming, std::ostream* out) { *out << naming.name; }

class TradeIdentityBatchTest : public TradeIdentityTest, public ::testing::WithParamInterface<NamingRequest> {};

TEST_P(TradeIdentityBatchTest, ARequestNamingTheFirstBatchsTradeLeavesTheSecondsNamesakeAlone) {
    const NamingRequest& naming = GetParam();
    const Json first = sale(kFirstBatch, kSharedTrace, 1000);
    const Json second = sale(kSecondBatch, kSharedTrace, 2000);
    ASSERT_EQ(netDebit(), 3000);

    EXPECT_EQ(code(naming.request(*this, first)), HostCode::kApproved);
    const auto named = tradeOf(first);
    const auto namesake = tradeOf(second);
    EXPECT_EQ(named.state, naming.firstState);
    EXPECT_EQ(named.refunded, naming.firstRefunded);
    EXPECT_EQ(named.tc.empty(), !naming.firstCertified);
    EXPECT_EQ(namesake.state, TradeState::Approved);
    EXPECT_EQ(namesake.refunded, 0);
    EXPECT_TRUE(namesake.tc.empty());
    EXPECT_EQ(netDebit(), naming.netDebit);
}

INSTANTIATE_TEST_SUITE_P(Requests, TradeIdentityBatchTest,
                         ::testing::Values(NamingRequest{"Reversal",
                                                         [](const auto&, const Json&) {
                                                             return TradeIdentityTest::reversalOf(kSharedTrace, 9,
                                                                                                  kFirstBatch);
                                                         },
                                                         TradeState::Reversed, 0, 2000, false},
                                           NamingRequest{"Void",
                                                         [](const auto& test, const Json& first) {
                                                             return test.afterSale(902, first, 9, 1000, kFirstBatch);
                                                         },
                                                         TradeState::Voided, 0, 2000, false},
                                           // The refund is sent in the terminal's batch of the moment and names its
                                           // sale by trace and reference number.
                                           NamingRequest{"Refund",
                                                         [](const auto& test, const Json& first) {
                                                             return test.afterSale(903, first, 9, 400, kSecondBatch);
                                                         },
                                                         TradeState::Refunded, 400, 2600, false},
                                           // The certificate upload is the sale's answer sent back; without its
                                           // reference number, its trace and batch name the sale.
                                           NamingRequest{"CertificateByTrace",
                                                         [](const auto&, const Json&) {
                                                             return TradeIdentityTest::inBatch(
                                                                 CardRequests::trade({{"old_trace", kSharedTrace},
                                                                                      {"EMVTC", "0123456789ABCDEF"}},
                                                                                     907, 9, -1),
                                                                 kFirstBatch);
                                                         },
                                                         TradeState::Approved, 0, 3000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reversal naming a trace its batch has no trade under reverses nothing of another batch: it
// is remembered, and the trade it names is refused should it come late.
TEST_F(TradeIdentityTest, AReversalNamingAnEmptyBatchReversesNothingAndRefusesTheLateTrade) {
    const Json second = sale(kSecondBatch, kSharedTrace, 2000);
    EXPECT_EQ(code(reversalOf(kSharedTrace, 9, kFirstBatch)), HostCode::kOriginalNotFound);
    EXPECT_EQ(tradeOf(second).state, TradeState::Approved);
    EXPECT_EQ(netDebit(), 2000);
    EXPECT_EQ(code(inBatch(saleFields(kSharedTrace, 1000), kFirstBatch)), HostCode::kInvalidTrade);
    EXPECT_EQ(netDebit(), 2000);
}

// A journal of an earlier host may hold a sale booked under trace 0 (its request carried none):
// "old_trace" 0 names no trade, and a reversal of it undoes nothing.
TEST_F(TradeIdentityTest, AReversalOfTraceZeroUndoesNothingAnEarlierHostBooked) {
    sim::HostJournal::Trade untraced;
    untraced.messageId = 4242;
    untraced.serial = CardRequests::kSerial;
    untraced.transType = 901;
    untraced.batch = kFirstBatch;
    untraced.card = normal.pan;
    untraced.amount = 1000;
    untraced.returnCode = HostCode::kApproved;
    ASSERT_TRUE(host->journal().book(untraced, {{0, untraced.messageId, normal.pan, 1000, 901}}, {}));
    EXPECT_EQ(code(reversalOf(0, 9, kFirstBatch)), HostCode::kOriginalNotFound);
    EXPECT_EQ(netDebit(), 1000);
    EXPECT_EQ(host->journal().tradeByTrace(CardRequests::kSerial, 0)->state, TradeState::Approved);
}

// Every kind the phone sends with a trace that books money or names a trade by a trace.
struct TracedKind {
    const char* name;
    int transType;
};

void PrintTo(const TracedKind& kind, std::ostream* out) { *out << kind.name; }

class TradeIdentityTraceTest : public TradeIdentityTest, public ::testing::WithParamInterface<TracedKind> {
public:
    // The request as the host would take it but for its trace: an approved sale to name, and
    // the fields its kind needs.
    Json withoutTrace(int transType) const {
        const Json sold = sale(kFirstBatch, 1, 1000);
        Json fields;
        switch (transType) {
            case 902:
            case 903: fields = afterSale(transType, sold, 2, 1000, kFirstBatch); break;
            case 904: fields = reversalOf(1, 2, kFirstBatch); break;
            case 907:
                fields = CardRequests::trade({{"RetriRefNum", sold.value("RetriRefNum", "")}, {"EMVTC", "0A0B"}}, 907,
                                             2, -1);
                break;
            case 912:
            case 915:
            case 917:
            case 919: fields = CardRequests::trade({{"old_trace", 1}}, transType, 2, -1); break;
            default: fields = paid(transType, 2, 1234);
        }
        fields.erase("trace");
        return fields;
    }
};

TEST_P(TradeIdentityTraceTest, ARequestWithoutATraceIsRefusedAndMovesNothing) {
    const TracedKind& kind = GetParam();
    const Json fields = withoutTrace(kind.transType);
    const size_t trades = host->journal().trades().size();
    const int64_t before = netDebit();
    // Sent twice: neither books anything.
    for (int time = 0; time < 2; ++time) EXPECT_EQ(code(fields), HostCode::kFormatError) << "time " << time;
    EXPECT_EQ(netDebit(), before);
    EXPECT_EQ(host->journal().trades().size(), trades);
    EXPECT_EQ(host->journal().tradeByTrace(CardRequests::kSerial, 1)->state, TradeState::Approved);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TradeIdentityTraceTest,
                         ::testing::Values(TracedKind{"Sale", 901}, TracedKind{"Void", 902}, TracedKind{"Refund", 903},
                                           TracedKind{"Reversal", 904}, TracedKind{"Certificate", 907},
                                           TracedKind{"OfflineRecord", 920}, TracedKind{"Repayment", 911},
                                           TracedKind{"RepaymentQuery", 912}, TracedKind{"CardTransfer", 914},
                                           TracedKind{"TransferQuery", 915}, TracedKind{"TopUp", 916},
                                           TracedKind{"TopUpQuery", 917}, TracedKind{"SecondTopUp", 918},
                                           TracedKind{"SecondTopUpQuery", 919}, TracedKind{"AccountTransfer", 923},
                                           TracedKind{"Laboratory", 927}, TracedKind{"TaxiFare", 929},
                                           TracedKind{"FixedTaxiFare", 934}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kinds that neither book money nor name a trade are answered without a trace as before.
TEST_F(TradeIdentityTest, ABalanceAPhoneCheckAndAParameterPageNeedNoTrace) {
    Json balance = CardRequests::trade(requests->stripe(normal, normal.pin), 905, 1, -1);
    Json phone = CardRequests::trade({{"telephone", "13800000001"}}, 924, 1, -1);
    Json page = CardRequests::trade({{"EMVParaVer", 0}, {"EMVKeyVer", 0}}, 906, 1, -1);
    for (Json* fields : {&balance, &phone, &page}) {
        fields->erase("trace");
        EXPECT_EQ(code(*fields), HostCode::kApproved) << fields->value("trans_type", 0);
    }
}

// What a request answered "96" for: the read its answer hung on failed.
struct Unprocessed {
    const char* name;
    int transType;
    const char* read;
};

void PrintTo(const Unprocessed& unprocessed, std::ostream* out) { *out << unprocessed.name; }

class TradeIdentityResendTest : public TradeIdentityTest, public ::testing::WithParamInterface<Unprocessed> {
public:
    // The request under test, trace 2: a void or refund names the sale of trace 1.
    Json request(int transType, const Json& sold) const {
        if (transType == 902 || transType == 903) return afterSale(transType, sold, 2, 1000, kFirstBatch);
        return paid(transType, 2, 1000);
    }
};

// The same request sent again after its "96" is processed, once.
TEST_P(TradeIdentityResendTest, ARequestAnswered96IsProcessedWhenSentAgain) {
    const Unprocessed& unprocessed = GetParam();
    const Json sold = sale(kFirstBatch, 1, 1000);
    const Json fields = request(unprocessed.transType, sold);
    const int64_t before = netDebit();
    holdDuringRead(unprocessed.read);
    EXPECT_EQ(code(fields), HostCode::kSystemMalfunction);
    letGo();
    EXPECT_EQ(netDebit(), before) << "the request answered 96 moved nothing";

    const Json again = answer(fields);
    EXPECT_EQ(again.value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(netDebit(), before + (unprocessed.transType == 902 || unprocessed.transType == 903 ? -1000 : 1000));
    EXPECT_EQ(code(fields), HostCode::kDuplicateTransmission) << "the trace is taken once processed";
    EXPECT_EQ(tradeOf(again).state, TradeState::Approved);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TradeIdentityResendTest,
    ::testing::Values(Unprocessed{"Sale", 901, "balance"}, Unprocessed{"Repayment", 911, "balance"},
                      Unprocessed{"CardTransfer", 914, "balance"}, Unprocessed{"TopUp", 916, "balance"},
                      Unprocessed{"SecondTopUp", 918, "balance"}, Unprocessed{"AccountTransfer", 923, "balance"},
                      Unprocessed{"Laboratory", 927, "balance"}, Unprocessed{"TaxiFare", 929, "balance"},
                      Unprocessed{"FixedTaxiFare", 934, "balance"}, Unprocessed{"Void", 902, "trade-by-trace"},
                      Unprocessed{"Refund", 903, "trade-by-trace"},
                      Unprocessed{"SaleNotKnownUnreversed", 901, "reversal-ahead"}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal reverses a trade answered "96" (it cannot tell what the host did): nothing is
// left to undo, and the same request coming late after all is refused.
TEST_F(TradeIdentityTest, ARequestAnswered96ThenReversedIsRefusedWhenItComesLate) {
    const Json fields = paid(901, 3, 1000);
    holdDuringRead("balance");
    EXPECT_EQ(code(fields), HostCode::kSystemMalfunction);
    letGo();
    EXPECT_EQ(code(reversalOf(3, 4, kFirstBatch)), HostCode::kApproved);
    EXPECT_EQ(code(fields), HostCode::kInvalidTrade);
    EXPECT_EQ(netDebit(), 0);
}

}  // namespace trade_identity_test
