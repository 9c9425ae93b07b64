// The payment host when its journal file cannot be written or read, as when another program
// holds its write lock: it answers "96" and moves no money rather than go on without a record,
// and a trade it cannot tell was given up ahead of it does not stand.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "sim/host/ServiceTradeService.h"
#include "platform/foundation/TextEncoding.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"
#include "support/JournalLock.h"
#include "tests/support/FreshTestFolder.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::TestCards;
using simtest::CardRequests;
using TradeState = sim::HostJournal::TradeState;

constexpr int kLockedSale = 901;
constexpr int kLockedReversal = 904;

using OtherConnection = simtest::JournalLock;

class JournalFailClosedTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("journal-fail-closed");
        const std::string path = (folder / "journal.db").string();
        host = std::make_unique<sim::PaymentHost>(path);
        // Only the wait for the other connection's lock is shortened.
        host->journal().setBusyTimeout(std::chrono::milliseconds(50));
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        requests = std::make_unique<CardRequests>(*host);
        other = std::make_unique<OtherConnection>(path);
    }
    void TearDown() override {
        if (host) host->setPointHook(nullptr);
        other.reset();
        requests.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // Takes the lock when a message of `transType` reaches `lockAt`, lets it go at `releaseAt`.
    void lockBetween(int transType, const char* lockAt, const char* releaseAt) {
        OtherConnection* connection = other.get();
        host->setPointHook([=](const char* point, int type) {
            if (type != transType) return;
            if (std::strcmp(point, lockAt) == 0) connection->holdWrites();
            if (std::strcmp(point, releaseAt) == 0) connection->letGo();
        });
    }

    std::string code(const Json& fields) {
        return requests->send(fields).value_or(Json::object()).value("return_code", "");
    }
    Json sale(int64_t trace) { return CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, 1234); }
    static Json reversalOf(int64_t oldTrace, int64_t trace, int oldTransType = 901) {
        return CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", oldTransType}}, 904, trace, -1);
    }
    // The sale of that trace, approved; its reply.
    Json approvedSale(int64_t trace) {
        const Json reply = requests->send(sale(trace)).value_or(Json::object());
        EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
        return reply;
    }
    // A void (902) or refund (903) of the sale answered with `saleReply`.
    Json afterSale(int transType, const Json& saleReply, int64_t trace, int64_t amount) {
        Json fields = CardRequests::trade(requests->stripe(normal, transType == 902 ? normal.pin : ""), transType,
                                          trace, amount);
        fields["old_trace"] = saleReply.value("trace", 0);
        fields["OldRetriRefNum"] = saleReply.value("RetriRefNum", "");
        return fields;
    }
    std::optional<sim::HostJournal::Trade> tradeOfTrace(int64_t trace) const {
        return host->journal().tradeByTrace(CardRequests::kSerial, trace);
    }
    Json transfer(int64_t trace) {
        Json fields = CardRequests::trade(requests->stripe(normal, normal.pin), 914, trace, 1234);
        fields["account2"] = payee;
        return fields;
    }
    static Json transferQueryOf(int64_t oldTrace, int64_t trace) {
        Json fields = CardRequests::trade({}, 915, trace, -1);
        fields["old_trace"] = oldTrace;
        return fields;
    }
    int64_t netDebit() const { return host->journal().netDebit(normal.pan); }

    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;
    std::unique_ptr<CardRequests> requests;
    std::unique_ptr<OtherConnection> other;
    const sim::TestCard& normal = TestCards::normal();
    const std::string payee = "6222021234567890151";
};

// The lock is held while one write before the booking runs, and goes as soon as that write has
// failed: a host that went on would book the sale with no request, or no trace, behind it.
struct LockedWrite {
    const char* name;
    const char* lockAt;  // "" when the lock is taken before the request is sent
    const char* releaseAt;
};

void PrintTo(const LockedWrite& write, std::ostream* out) { *out << write.name; }

class JournalFailClosedRequestTest : public JournalFailClosedTest, public ::testing::WithParamInterface<LockedWrite> {};

TEST_P(JournalFailClosedRequestTest, ARequestTheJournalCannotKeepIsAnsweredSystemErrorAndMovesNothing) {
    const LockedWrite& write = GetParam();
    if (std::strlen(write.lockAt) == 0) {
        ASSERT_TRUE(other->holdWrites());
    }
    lockBetween(kLockedSale, write.lockAt, write.releaseAt);
    EXPECT_EQ(code(sale(1)), HostCode::kSystemMalfunction);
    other->letGo();
    EXPECT_EQ(netDebit(), 0);
    EXPECT_FALSE(host->journal().tradeByTrace(CardRequests::kSerial, 1)) << "nothing was processed";
    // The terminal's next try is taken.
    host->setPointHook(nullptr);
    EXPECT_EQ(code(sale(2)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 1234);
}

INSTANTIATE_TEST_SUITE_P(Writes, JournalFailClosedRequestTest,
                         ::testing::Values(LockedWrite{"RequestRow", "", "journaled"},
                                           LockedWrite{"TraceNote", "journaled", "before-booking"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sign-in the journal cannot keep hands out no keys: the terminal signs in again.
TEST_F(JournalFailClosedTest, ASignInTheJournalCannotKeepIsAnsweredSystemError) {
    ASSERT_TRUE(other->holdWrites());
    simtest::HostClient client(host->trade().port());
    ASSERT_TRUE(client.send(platform::TextEncoding::toGB18030(
        platform::dumpJson({{"trans_type", 900}, {"trace", 0}, {"psam_no", CardRequests::kSerial}}))));
    const auto body = client.answer();
    other->letGo();
    ASSERT_TRUE(body && body->size() > 8);
    const auto reply = simtest::phoneReads(platform::Bytes(body->begin(), body->end() - 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("return_code", ""), HostCode::kSystemMalfunction);
    EXPECT_FALSE(reply->contains("MacKey"));
}

// A message that moves no money but whose answer says something was kept: a certificate the
// journal did not keep is not answered as kept.
TEST_F(JournalFailClosedTest, ACertificateTheJournalCannotKeepIsAnsweredSystemError) {
    const Json approved = requests->send(sale(1)).value_or(Json::object());
    ASSERT_EQ(approved.value("return_code", ""), HostCode::kApproved);
    Json upload = CardRequests::trade({{"RetriRefNum", approved.value("RetriRefNum", "")}, {"EMVTC", "0123456789ABCDEF"}},
                                      907, 2, -1);
    lockBetween(907, "before-booking", "after-booking");
    EXPECT_EQ(code(upload), HostCode::kSystemMalfunction);
    EXPECT_TRUE(host->journal().tradeByTrace(CardRequests::kSerial, 1)->tc.empty());
}

// The reversal comes ahead of its sale and the lock is held while the host notes it: answered
// "not found", the terminal would end its reversal and the late sale would stand.
TEST_F(JournalFailClosedTest, AReversalThatCannotBeNotedIsAnsweredSoItIsSentAgain) {
    lockBetween(kLockedReversal, "before-booking", "after-booking");
    EXPECT_EQ(code(reversalOf(5, 6)), HostCode::kSystemMalfunction);
    host->setPointHook(nullptr);
    // Nothing was noted: the late sale is booked, and the reversal the terminal still owes,
    // sent again, takes it back.
    EXPECT_EQ(code(sale(5)), HostCode::kApproved);
    EXPECT_EQ(code(reversalOf(5, 6)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0);
    EXPECT_EQ(host->journal().tradeByTrace(CardRequests::kSerial, 5)->state, sim::HostJournal::TradeState::Reversed);
}

// A message of a kind the host has no service for is refused, its card and amount untouched.
TEST_F(JournalFailClosedTest, AMessageOfAKindTheHostDoesNotServeIsRefusedAndMovesNothing) {
    constexpr int kOtherKind = 999;
    EXPECT_EQ(code(CardRequests::trade(requests->stripe(normal, normal.pin), kOtherKind, 1, 1234)),
              HostCode::kUnservedTrade);
    EXPECT_EQ(netDebit(), 0);
    EXPECT_TRUE(host->journal().trades().empty());
}

// A query that found nothing must be remembered before it says so: else the transfer it named,
// arriving late, would be booked after all.
TEST_F(JournalFailClosedTest, AQueryThatCannotBeNotedIsAnsweredSystemError) {
    lockBetween(915, "before-booking", "after-booking");
    EXPECT_EQ(code(transferQueryOf(5, 6)), HostCode::kSystemMalfunction);
}

// Another program's SQL takes a table away while a reversal reads what to undo: a host that
// read the error as "no such trade" would answer "not found", one that read it as "nothing
// booked" would mark the trade reversed and give nothing back, and one that read it as "no
// ledger row" would leave a laboratory payment's order paid; the terminal would let its
// reversal go all the same.
struct UnreadableUndo {
    const char* table;
    int transType;  // of the trade reversed: a sale or a laboratory payment
};

void PrintTo(const UnreadableUndo& undo, std::ostream* out) { *out << undo.table; }

class JournalFailClosedUndoTest : public JournalFailClosedTest, public ::testing::WithParamInterface<UnreadableUndo> {};

TEST_P(JournalFailClosedUndoTest, AReversalThatCannotReadWhatToUndoIsAnsweredSoItIsSentAgain) {
    const std::string table = GetParam().table;
    Json paid = CardRequests::trade(requests->stripe(normal, normal.pin), GetParam().transType, 5, 1234);
    paid["business_code"] = "3400000011";
    ASSERT_EQ(code(paid), HostCode::kApproved);
    ASSERT_TRUE(other->run(("ALTER TABLE " + table + " RENAME TO away").c_str()));
    EXPECT_EQ(code(reversalOf(5, 6)), HostCode::kSystemMalfunction);
    ASSERT_TRUE(other->run(("ALTER TABLE away RENAME TO " + table).c_str()));
    EXPECT_EQ(code(reversalOf(5, 7)), HostCode::kApproved) << "the reversal sent again";
    EXPECT_EQ(netDebit(), 0);
    const auto rows = host->journal().serviceRows();
    ASSERT_FALSE(rows.failed());
    for (const auto& row : *rows) EXPECT_EQ(row.status, "32") << "the payment was given back";
}

INSTANTIATE_TEST_SUITE_P(Tables, JournalFailClosedUndoTest,
                         ::testing::Values(UnreadableUndo{"trades", 901}, UnreadableUndo{"movements", 901},
                                           UnreadableUndo{"services", 927}),
                         [](const auto& info) { return std::string(info.param.table); });

// Another program's SQL takes the notes' table away while the late original comes: the host
// cannot tell whether it was given up, so it must not book it. (A lock held by another
// connection would fail the booking after the check as well, and show nothing.)
struct UnreadableNote {
    const char* name;
    const char* table;
    bool service;
};

void PrintTo(const UnreadableNote& note, std::ostream* out) { *out << note.name; }

class JournalFailClosedCheckTest : public JournalFailClosedTest,
                                   public ::testing::WithParamInterface<UnreadableNote> {};

TEST_P(JournalFailClosedCheckTest, ALateOriginalTheHostCannotCheckIsRefused) {
    const UnreadableNote& note = GetParam();
    EXPECT_EQ(code(note.service ? transferQueryOf(5, 6) : reversalOf(5, 6)), HostCode::kOriginalNotFound);
    ASSERT_TRUE(other->run((std::string("ALTER TABLE ") + note.table + " RENAME TO away").c_str()));
    EXPECT_NE(code(note.service ? transfer(5) : sale(5)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0) << "the terminal was told the trade is gone";
    ASSERT_TRUE(other->run((std::string("ALTER TABLE away RENAME TO ") + note.table).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Notes, JournalFailClosedCheckTest,
                         ::testing::Values(UnreadableNote{"ReversalAhead", "reversals_ahead", false},
                                           UnreadableNote{"MissedQuery", "queries_missed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program's SQL takes the trades' table away after the reversal has found the void or
// refund it names, while it reads the sale that one gave money back on: a host that read the
// error as "no such sale" would refuse the reversal as invalid, the terminal would let it go,
// and the money given back would stand.
struct UnreadableSale {
    const char* name;
    int transType;   // of the trade reversed: a void or a refund of the sale
    int64_t amount;  // given back on the sale
};

void PrintTo(const UnreadableSale& undone, std::ostream* out) { *out << undone.name; }

class JournalFailClosedSaleReadTest : public JournalFailClosedTest,
                                      public ::testing::WithParamInterface<UnreadableSale> {};

TEST_P(JournalFailClosedSaleReadTest, AReversalThatCannotReadTheSaleIsAnsweredSoItIsSentAgain) {
    const UnreadableSale& undone = GetParam();
    const Json paid = approvedSale(1);
    ASSERT_EQ(code(afterSale(undone.transType, paid, 2, undone.amount)), HostCode::kApproved);
    const int64_t given = 1234 - undone.amount;
    ASSERT_EQ(netDebit(), given);
    OtherConnection* connection = other.get();
    host->setPointHook([connection, taken = std::make_shared<bool>(false)](const char* point, int) {
        if (std::strcmp(point, "reading-trade") == 0 && !*taken)
            *taken = connection->run("ALTER TABLE trades RENAME TO away");
    });
    EXPECT_EQ(code(reversalOf(2, 3, undone.transType)), HostCode::kSystemMalfunction);
    host->setPointHook(nullptr);
    ASSERT_TRUE(other->run("ALTER TABLE away RENAME TO trades")) << "the table was taken away";
    EXPECT_EQ(netDebit(), given) << "nothing moved";
    EXPECT_EQ(code(reversalOf(2, 4, undone.transType)), HostCode::kApproved) << "the reversal sent again";
    EXPECT_EQ(netDebit(), 1234) << "the sale stands whole";
    EXPECT_EQ(tradeOfTrace(1)->state, TradeState::Approved);
    EXPECT_EQ(tradeOfTrace(1)->refunded, 0);
    EXPECT_EQ(tradeOfTrace(2)->state, TradeState::Reversed);
}

INSTANTIATE_TEST_SUITE_P(Originals, JournalFailClosedSaleReadTest,
                         ::testing::Values(UnreadableSale{"Void", 902, 1234}, UnreadableSale{"Refund", 903, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// The notice links a laboratory payment to the order it paid: a link the journal did not keep is
// not answered as kept, so the terminal sends the notice again.
TEST_F(JournalFailClosedTest, AnOrderLinkTheJournalCannotKeepIsAnsweredSystemError) {
    Json payment = CardRequests::trade(requests->stripe(normal, normal.pin), 927, 5, 1234);
    payment["business_code"] = "3400000011";
    const Json paid = requests->send(payment).value_or(Json::object());
    ASSERT_EQ(paid.value("return_code", ""), HostCode::kApproved);
    const Json order = {{"pay_info",
                         {{"trans_amt", CardRequests::cents(1234)},
                          {"card_no", normal.pan},
                          {"reference", paid.value("RetriRefNum", "")}}},
                        {"order_no", "i2026121310101099001000001"},
                        {"order_type", "1"}};
    const auto notice = [&](int64_t trace) {
        Json fields = CardRequests::trade({{"pan", normal.pan}}, 926, trace, 1234);
        fields["old_trace"] = 5;
        fields["business_code"] = "3400000011";
        fields["mall_order_json"] = {{"sign_code", sim::ServiceTradeService::orderSignature(order)},
                                     {"json_data", order}};
        return fields;
    };
    const auto linkedOrder = [&] {
        const auto rows = host->journal().serviceRows();
        if (rows.failed()) return std::string("(unreadable)");
        return rows->size() == 1 ? rows->front().order : "(not one row)";
    };
    lockBetween(926, "before-booking", "after-booking");
    EXPECT_EQ(code(notice(6)), HostCode::kSystemMalfunction);
    host->setPointHook(nullptr);
    EXPECT_EQ(linkedOrder(), "");
    // The row takes no change (another program's trigger): no more a link than a failed write.
    ASSERT_TRUE(other->run("CREATE TRIGGER keep_orders BEFORE UPDATE OF order_no ON services"
                           " BEGIN SELECT RAISE(IGNORE); END"));
    EXPECT_EQ(code(notice(7)), HostCode::kSystemMalfunction);
    ASSERT_TRUE(other->run("DROP TRIGGER keep_orders"));
    EXPECT_EQ(linkedOrder(), "");
    EXPECT_EQ(code(notice(8)), HostCode::kApproved) << "the notice sent again";
    EXPECT_EQ(linkedOrder(), "i2026121310101099001000001");
}

// Another program reading the journal keeps the host's commit waiting until it gives up: the
// trade written inside the transaction is rolled back, and no id is handed out for it.
TEST_F(JournalFailClosedTest, ATradeWhoseCommitFailsIsGivenNoId) {
    sim::HostJournal::Trade trade;
    trade.serial = CardRequests::kSerial;
    trade.transType = 901;
    trade.trace = 1;
    trade.card = normal.pan;
    trade.amount = 1234;
    ASSERT_TRUE(other->holdRead());
    EXPECT_EQ(host->journal().addTrade(trade), 0);
    other->letGo();
    EXPECT_TRUE(host->journal().trades().empty());
}

// Another program's trigger keeps the sale's row as it is: the host's update of it changes no
// row. A host that took that for written would answer "approved" and move the money while the
// sale stays open, so that a second void, refund or reversal gives the same money back again;
// or it would answer a certificate as kept that is not.
enum class SaleChange { Void, Refund, Reversal, Certificate };

struct UnwrittenSale {
    const char* name;
    SaleChange change;
    int64_t netAfter;       // the card's net debit once the change is booked
    TradeState stateAfter;  // the sale's
};

void PrintTo(const UnwrittenSale& change, std::ostream* out) { *out << change.name; }

class JournalFailClosedSaleWriteTest : public JournalFailClosedTest,
                                       public ::testing::WithParamInterface<UnwrittenSale> {
protected:
    Json changeOf(const Json& paid, int64_t trace) {
        switch (GetParam().change) {
            case SaleChange::Void: return afterSale(902, paid, trace, 1234);
            case SaleChange::Refund: return afterSale(903, paid, trace, 400);
            case SaleChange::Reversal: return reversalOf(1, trace);
            case SaleChange::Certificate:
                return CardRequests::trade(
                    {{"RetriRefNum", paid.value("RetriRefNum", "")}, {"EMVTC", "0123456789ABCDEF"}}, 907, trace, -1);
        }
        return Json::object();
    }
};

TEST_P(JournalFailClosedSaleWriteTest, AChangeTheSaleRowDidNotTakeIsAnsweredSystemError) {
    const Json paid = approvedSale(1);
    ASSERT_TRUE(other->run("CREATE TRIGGER keep_sales BEFORE UPDATE OF state, refunded, tc ON trades"
                           " WHEN OLD.trans_type = 901 BEGIN SELECT RAISE(IGNORE); END"));
    EXPECT_EQ(code(changeOf(paid, 2)), HostCode::kSystemMalfunction);
    EXPECT_EQ(netDebit(), 1234) << "nothing moved";
    ASSERT_TRUE(other->run("DROP TRIGGER keep_sales"));
    EXPECT_EQ(code(changeOf(paid, 3)), HostCode::kApproved) << "sent again";
    EXPECT_EQ(netDebit(), GetParam().netAfter);
    EXPECT_EQ(tradeOfTrace(1)->state, GetParam().stateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, JournalFailClosedSaleWriteTest,
    ::testing::Values(UnwrittenSale{"Void", SaleChange::Void, 0, TradeState::Voided},
                      UnwrittenSale{"Refund", SaleChange::Refund, 834, TradeState::Refunded},
                      UnwrittenSale{"Reversal", SaleChange::Reversal, 0, TradeState::Reversed},
                      UnwrittenSale{"Certificate", SaleChange::Certificate, 1234, TradeState::Approved}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
