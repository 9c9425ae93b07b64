// The payment host as a money oracle that must hold across its own restarts and against
// hostile clients: what a reversal undoes, the refund's reversal, each terminal's trace and
// batch taken back from the journal, the journal file's mode, trace numbers out of range,
// requests whose MAC fails (counted, never kept, their traces not taken), and
// service trades booked whole and kept with their statuses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"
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

class HostJournalRecoveryTest : public ::testing::Test {
public:
    void SetUp() override {
        folder = test::freshTestFolder("journal-recovery");
        path = (folder / "journal.db").string();
        startHost();
    }
    void TearDown() override {
        requests.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // A host on the journal file, as a fresh program run would start it; `givenKeys` gives its
    // terminal the requests' fixed work keys, as a sign-in would.
    void startHost(bool givenKeys = true) {
        requests.reset();
        host.reset();
        host = std::make_unique<sim::PaymentHost>(path);
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        if (givenKeys) requests = std::make_unique<CardRequests>(*host);
    }

    // One message on its own connection; its return code as the phone reads it.
    std::string answerCode(const platform::Bytes& body) {
        simtest::HostClient client(host->trade().port());
        if (!client.send(body)) return "";
        const auto answer = client.answer();
        if (!answer || answer->size() < sim::TradeService::kMacLength) return "";
        const auto reply = simtest::phoneReads(
            platform::Bytes(answer->begin(), answer->end() - static_cast<long>(sim::TradeService::kMacLength)));
        return reply ? reply->value("return_code", "") : "";
    }

    Json send(const Json& fields) { return requests->send(fields).value_or(Json::object()); }
    std::string code(const Json& fields) { return send(fields).value("return_code", ""); }

    Json sale(int64_t trace, int64_t amount) {
        return send(CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, amount));
    }
    Json refundOf(const Json& original, int64_t trace, int64_t amount) {
        Json fields = CardRequests::trade(requests->stripe(normal, ""), 903, trace, amount);
        fields["old_trace"] = original.value("trace", 0);
        fields["OldRetriRefNum"] = original.value("RetriRefNum", "");
        return fields;
    }
    static Json reversalOf(int64_t oldTrace, int64_t trace, int oldType = 901) {
        Json fields = CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", oldType}}, 904, trace, -1);
        fields.erase("lBatchNo");
        return fields;
    }
    int64_t netDebit() const { return host->journal().netDebit(normal.pan); }

    std::filesystem::path folder;
    std::string path;
    std::unique_ptr<sim::PaymentHost> host;
    std::unique_ptr<CardRequests> requests;
    const sim::TestCard& normal = TestCards::normal();
};

TEST_F(HostJournalRecoveryTest, ReversalOfARefundTakesBackOnlyWhatTheRefundGaveAndTheRetryRefundsOnce) {
    const Json original = sale(1, 1000);
    ASSERT_EQ(original.value("return_code", ""), HostCode::kApproved);
    // The refund is booked; its answer is lost on the way, so the terminal reverses it.
    ASSERT_EQ(code(refundOf(original, 2, 400)), HostCode::kApproved);
    ASSERT_EQ(netDebit(), 600);
    EXPECT_EQ(code(reversalOf(2, 3, 903)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 1000);
    const auto restored = host->journal().tradeByTrace(CardRequests::kSerial, 1);
    EXPECT_EQ(restored->state, TradeState::Approved);
    EXPECT_EQ(restored->refunded, 0);
    EXPECT_EQ(host->journal().tradeByTrace(CardRequests::kSerial, 2)->state, TradeState::Reversed);

    // The operator's retry refunds once: one net refund in the journal.
    ASSERT_EQ(code(refundOf(original, 4, 400)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 600);
    // What is left of the sale is still the rule.
    EXPECT_EQ(code(refundOf(original, 5, 700)), HostCode::kExceedsOriginal);
}

TEST_F(HostJournalRecoveryTest, ReversalUndoesExactlyTheMoneyTheTradeBooked) {
    // A sale row marked approved whose booking moved no money (as a crash between separately
    // committed statements used to leave it): its reversal must not credit the card.
    sim::HostJournal::Trade stray;
    stray.serial = CardRequests::kSerial;
    stray.transType = 901;
    stray.trace = 7;
    stray.batch = "000001";
    stray.card = normal.pan;
    stray.amount = 900;
    stray.state = TradeState::Approved;
    stray.returnCode = HostCode::kApproved;
    ASSERT_NE(host->journal().addTrade(stray), 0);
    EXPECT_EQ(code(reversalOf(7, 8)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0);
    EXPECT_EQ(host->journal().tradeByTrace(CardRequests::kSerial, 7)->state, TradeState::Reversed);

    // A sale that did book its debit gets exactly that back.
    ASSERT_EQ(sale(9, 250).value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(code(reversalOf(9, 10)), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0);
}

TEST_F(HostJournalRecoveryTest, RestartedHostGoesOnWithEachTerminalsTraceAndBatch) {
    ASSERT_EQ(sale(41, 300).value("return_code", ""), HostCode::kApproved);
    // A message that books no trade row still uses its trace.
    ASSERT_EQ(code(CardRequests::trade(requests->stripe(normal, normal.pin), 905, 44, -1)), HostCode::kApproved);
    host->terminals().update(CardRequests::kSerial, [](sim::Terminal& terminal) { terminal.batch = "000007"; });
    ASSERT_EQ(code(CardRequests::trade(requests->stripe(normal, normal.pin), 905, 45, -1)), HostCode::kApproved);

    startHost();
    const auto terminal = host->terminals().byHardwareSerial(CardRequests::kSerial);
    EXPECT_EQ(terminal->trace, 45) << "a sign-in hands out the trace after the last one used";
    EXPECT_EQ(terminal->batch, "000007");
    // The sale of before the restart is found by its trace in its batch, and only it.
    Json reversal = reversalOf(41, 46);
    reversal["lBatchNo"] = "000001";
    EXPECT_EQ(code(reversal), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 0);
}

TEST_F(HostJournalRecoveryTest, RestartedHostTakesTheTraceOfEveryJournaledRequest) {
    ASSERT_EQ(sale(3, 100).value("return_code", ""), HostCode::kApproved);
    const platform::Bytes body = requests->macd(CardRequests::trade(requests->stripe(normal, normal.pin), 901, 4, 100));
    // As a host killed after journaling a request and before noting its trace leaves it: the
    // request's row and nothing else.
    host.reset();
    {
        sim::HostJournal journal(path);
        ASSERT_TRUE(journal.isOpen());
        ASSERT_NE(journal.addMessage({0, "trade", "in", 901, CardRequests::kSerial, "", body}, 4), 0);
    }
    startHost();
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->trace, 4)
        << "the next sign-in must not hand out a trace the terminal has sent";
}

TEST_F(HostJournalRecoveryTest, JournalWrittenBeforeRequestsKeptTheirTraceIsReadForThem) {
    requests.reset();
    host.reset();
    std::filesystem::remove(path);
    const std::string request = CardRequests::trade({{"pan", normal.pan}}, 901, 9, 100).dump();
    // A trace outside the phone's range was answered "30" and is no trace to go on from.
    const std::string outOfRange = CardRequests::trade({{"pan", normal.pan}}, 901, 99'999'999'999, 100).dump();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE messages (id INTEGER PRIMARY KEY, port TEXT NOT NULL, direction TEXT NOT NULL,"
        " trans_type INTEGER NOT NULL, serial TEXT NOT NULL, return_code TEXT NOT NULL, body BLOB NOT NULL);"
        "INSERT INTO messages (port, direction, trans_type, serial, return_code, body) VALUES ('trade', 'in', 901, '" +
        std::string(CardRequests::kSerial) + "', '', CAST('" + request + "MACBYTES' AS BLOB)), ('trade', 'in', 901, '" +
        std::string(CardRequests::kSerial) + "', '', CAST('" + outOfRange + "MACBYTES' AS BLOB));";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    startHost();
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->trace, 9);
}

TEST_F(HostJournalRecoveryTest, ReversalAheadOfItsTradeOutlivesARestart) {
    EXPECT_EQ(code(reversalOf(6, 7)), HostCode::kOriginalNotFound);
    startHost();
    EXPECT_EQ(sale(6, 500).value("return_code", ""), HostCode::kInvalidTrade);
    EXPECT_EQ(netDebit(), 0);
}

TEST_F(HostJournalRecoveryTest, ServiceTradesTheirMoneyAndTheirStatusesOutliveARestart) {
    const std::string payee = TestCards::lowBalance().pan, creditCard = "4392260012345678";
    Json transfer = CardRequests::trade(requests->stripe(normal, normal.pin), 914, 1, 500);
    transfer["account2"] = payee;
    transfer["pos_date"] = "20261213";
    ASSERT_EQ(code(transfer), HostCode::kApproved);
    Json repayment = CardRequests::trade(requests->stripe(normal, normal.pin), 911, 2, 300);
    repayment["account2"] = creditCard;
    repayment["pos_date"] = "20261213";
    ASSERT_EQ(code(repayment), HostCode::kApproved);
    ASSERT_TRUE(host->tradeService().services().ledger().setStatus(CardRequests::kSerial, 2, "22"));

    startHost();
    EXPECT_EQ(netDebit(), 800);
    EXPECT_EQ(host->journal().netDebit(payee), -500) << "the payee's credit was booked with the transfer";
    const auto read = host->tradeService().services().ledger().rows();
    ASSERT_FALSE(read.failed());
    const auto& rows = *read;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tradeId, host->journal().tradeByTrace(CardRequests::kSerial, 1)->id);
    EXPECT_EQ(rows[0].payee, payee);
    EXPECT_EQ(rows[1].creditCard, creditCard);

    Json repaymentQuery = CardRequests::trade({{"old_trace", 2}, {"date", "20261213"}}, 912, 3, -1);
    const Json answered = send(repaymentQuery);
    ASSERT_EQ(answered.value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(answered.value("pay_msg", "").substr(64, 2), "22") << "the status set before the restart";
    Json transferQuery = CardRequests::trade({{"old_trace", 1}, {"date", "20261213"}}, 915, 4, -1);
    EXPECT_EQ(code(transferQuery), HostCode::kApproved);
}

TEST_F(HostJournalRecoveryTest, ATransferWhosePayeeCreditCannotBeWrittenMovesNoMoney) {
    // The journal file refuses every credit, as a crash at that statement would stop it: the
    // transfer is booked whole (trade, debit, credit, ledger row) or not at all.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* refuse =
        "CREATE TRIGGER refuse_credit BEFORE INSERT ON movements WHEN NEW.amount < 0"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, refuse, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const std::string payee = TestCards::lowBalance().pan;
    Json transfer = CardRequests::trade(requests->stripe(normal, normal.pin), 914, 1, 500);
    transfer["account2"] = payee;
    EXPECT_EQ(code(transfer), HostCode::kSystemMalfunction);
    EXPECT_EQ(netDebit(), 0);
    EXPECT_EQ(host->journal().netDebit(payee), 0);
    EXPECT_FALSE(host->journal().tradeByTrace(CardRequests::kSerial, 1));
    const auto rows = host->tradeService().services().ledger().rows();
    ASSERT_FALSE(rows.failed());
    EXPECT_TRUE(rows->empty());
}

TEST_F(HostJournalRecoveryTest, JournalFileIsPrivate) {
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file made readable by others before is made private again when the host opens it.
    host.reset();
    ::chmod(path.c_str(), 0644);
    startHost();
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HostJournalRecoveryTest, TraceOutsideThePhonesRangeIsRefusedAndNotRemembered) {
    const int64_t cases[] = {sim::TradeService::kMaxTrace + 1, 5'000'000'000, -3};
    for (const int64_t trace : cases) {
        SCOPED_TRACE(trace);
        EXPECT_EQ(sale(trace, 100).value("return_code", ""), HostCode::kFormatError);
    }
    EXPECT_EQ(netDebit(), 0);
    EXPECT_TRUE(host->journal().trades().empty());
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->trace, 1);
    EXPECT_EQ(sale(sim::TradeService::kMaxTrace, 100).value("return_code", ""), HostCode::kApproved);
}

TEST_F(HostJournalRecoveryTest, RequestsWhoseMacFailsAreCountedNotKept) {
    const size_t before = host->journal().messages().size();
    Json fields = CardRequests::trade(requests->stripe(normal, normal.pin), 901, 3, 100);
    for (int i = 0; i < 40; ++i) {
        platform::Bytes body = requests->macd(fields);
        body.back() ^= 0x01;
        simtest::HostClient client(host->trade().port());
        ASSERT_TRUE(client.send(body));
        const auto answer = client.answer();
        ASSERT_TRUE(answer);
    }
    // Bodies that carry no MAC or no JSON are counted the same way.
    for (const platform::Bytes& junk : {platform::Bytes{'{', '}'}, platform::Bytes(300, 'x')}) {
        simtest::HostClient client(host->trade().port());
        ASSERT_TRUE(client.send(junk));
        EXPECT_FALSE(client.answer());
    }
    EXPECT_EQ(host->journal().messages().size(), before);
    EXPECT_EQ(host->journal().refusedMacCount(), 42);
    EXPECT_EQ(netDebit(), 0);
}

TEST_F(HostJournalRecoveryTest, TraceOfARequestWhoseMacFailsIsNotTaken) {
    ASSERT_EQ(sale(3, 100).value("return_code", ""), HostCode::kApproved);
    for (const int64_t trace : {sim::TradeService::kMaxTrace, int64_t{12}}) {
        platform::Bytes body =
            requests->macd(CardRequests::trade(requests->stripe(normal, normal.pin), 901, trace, 100));
        body.back() ^= 0x01;
        EXPECT_EQ(answerCode(body), HostCode::kBadMac);
    }
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->trace, 3);
    startHost();
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->trace, 3)
        << "nor does a restarted host find it in the journal";
    EXPECT_EQ(sale(4, 100).value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(netDebit(), 200);
}

// An EMV page request MAC'd with `macKey`; its return code.
std::string pageCode(HostJournalRecoveryTest& test, const platform::Bytes& macKey, int64_t trace);

TEST_F(HostJournalRecoveryTest, RestartedHostKeepsTheWorkKeysOfTheLastSignIn) {
    const Json signIn = {{"trans_type", 900}, {"trace", 0}, {"psam_no", CardRequests::kSerial}};
    ASSERT_EQ(answerCode(platform::TextEncoding::toGB18030(platform::dumpJson(signIn, 4))), HostCode::kApproved);
    const sim::Terminal signedIn = *host->terminals().byHardwareSerial(CardRequests::kSerial);
    ASSERT_TRUE(signedIn.macKey);

    startHost(false);
    const sim::Terminal restored = *host->terminals().byHardwareSerial(CardRequests::kSerial);
    EXPECT_EQ(restored.macKey, signedIn.macKey);
    EXPECT_EQ(restored.pinKey, signedIn.pinKey);
    EXPECT_EQ(restored.trackKey, signedIn.trackKey);
    EXPECT_EQ(restored.masterKey, signedIn.masterKey);
    EXPECT_EQ(pageCode(*this, *signedIn.macKey, 2), HostCode::kApproved) << "the MAC key of before the restart still checks";
}

// Keys due for renewal (old enough and used) whose note the journal cannot keep are not handed
// out: the sign-in is answered "96" and the terminal's keys stay as they were, in the running
// host and in a restarted one.
TEST_F(HostJournalRecoveryTest, ASignInWhoseKeyNoteFailsLeavesTheKeysAsTheyWereAcrossARestart) {
    const Json signIn = {{"trans_type", 900}, {"trace", 0}, {"psam_no", CardRequests::kSerial}};
    const platform::Bytes signInFrame = platform::TextEncoding::toGB18030(platform::dumpJson(signIn, 4));
    ASSERT_EQ(answerCode(signInFrame), HostCode::kApproved);
    const sim::Terminal signedIn = *host->terminals().byHardwareSerial(CardRequests::kSerial);
    host->tradeService().keyRenewal().setMinimumAge({});
    ASSERT_EQ(pageCode(*this, *signedIn.macKey, 2), HostCode::kApproved) << "the keys are used";

    simtest::JournalLock other(path);
    ASSERT_TRUE(other.run("ALTER TABLE terminal_keys RENAME TO away"));
    EXPECT_EQ(answerCode(signInFrame), HostCode::kSystemMalfunction);
    ASSERT_TRUE(other.run("ALTER TABLE away RENAME TO terminal_keys"));
    EXPECT_EQ(host->terminals().byHardwareSerial(CardRequests::kSerial)->macKey, signedIn.macKey);
    EXPECT_EQ(pageCode(*this, *signedIn.macKey, 3), HostCode::kApproved) << "the keys of before still check";

    startHost(false);
    EXPECT_EQ(pageCode(*this, *signedIn.macKey, 4), HostCode::kApproved) << "and after a restart";
    // The next sign-in renews the keys and keeps their note: a restarted host checks the new ones.
    ASSERT_EQ(answerCode(signInFrame), HostCode::kApproved);
    const sim::Terminal renewed = *host->terminals().byHardwareSerial(CardRequests::kSerial);
    startHost(false);
    EXPECT_EQ(pageCode(*this, *renewed.macKey, 5), HostCode::kApproved);
}

std::string pageCode(HostJournalRecoveryTest& test, const platform::Bytes& macKey, int64_t trace) {
    Json page = CardRequests::trade({{"EMVParaVer", 0}, {"EMVKeyVer", 0}}, 906, trace, -1);
    page["psam_no"] = CardRequests::kSerial;
    const platform::Bytes text = platform::TextEncoding::toGB18030(platform::dumpJson(page, 4));
    const platform::Bytes mac = *sim::HostCrypto::messageMac(macKey, text, platform::Bytes(8, 0x00));
    platform::Bytes body = text;
    body.insert(body.end(), mac.begin(), mac.end());
    return test.answerCode(body);
}

}  // namespace
