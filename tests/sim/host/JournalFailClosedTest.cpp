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
#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "platform/foundation/TextEncoding.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::TestCards;
using simtest::CardRequests;

constexpr int kLockedSale = 901;
constexpr int kLockedReversal = 904;

// A second connection to the host's journal file, as another program would open it.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) db_ = nullptr;
    }
    ~OtherConnection() {
        release();
        sqlite3_close(db_);
    }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    // Takes the journal's write lock until release().
    bool lock() {
        held_ = run("BEGIN IMMEDIATE");
        return held_;
    }
    void release() {
        if (held_) run("ROLLBACK");
        held_ = false;
    }
    bool run(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

class JournalFailClosedTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("POS_TEST_OUTPUT_DIR");
        folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                 ("journal-fail-closed-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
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
            if (std::strcmp(point, lockAt) == 0) connection->lock();
            if (std::strcmp(point, releaseAt) == 0) connection->release();
        });
    }

    std::string code(const Json& fields) {
        return requests->send(fields).value_or(Json::object()).value("return_code", "");
    }
    Json sale(int64_t trace) { return CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, 1234); }
    static Json reversalOf(int64_t oldTrace, int64_t trace) {
        return CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", 901}}, 904, trace, -1);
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
    if (std::strlen(write.lockAt) == 0) ASSERT_TRUE(other->lock());
    lockBetween(kLockedSale, write.lockAt, write.releaseAt);
    EXPECT_EQ(code(sale(1)), HostCode::kSystemMalfunction);
    other->release();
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
    ASSERT_TRUE(other->lock());
    simtest::HostClient client(host->trade().port());
    ASSERT_TRUE(client.send(platform::TextEncoding::toGB18030(
        platform::dumpJson({{"trans_type", 900}, {"trace", 0}, {"psam_no", CardRequests::kSerial}}))));
    const auto body = client.answer();
    other->release();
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

// A message of a kind the host has no service for is approved and its amount moved: an amount
// the journal did not move is not answered as approved.
TEST_F(JournalFailClosedTest, AMovementTheJournalCannotWriteIsNotAnsweredApproved) {
    constexpr int kOtherKind = 999;
    lockBetween(kOtherKind, "before-booking", "after-booking");
    EXPECT_EQ(code(CardRequests::trade(requests->stripe(normal, normal.pin), kOtherKind, 1, 1234)),
              HostCode::kSystemMalfunction);
    EXPECT_EQ(netDebit(), 0);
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
    for (const auto& row : host->journal().serviceRows()) EXPECT_EQ(row.status, "32") << "the payment was given back";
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

}  // namespace
