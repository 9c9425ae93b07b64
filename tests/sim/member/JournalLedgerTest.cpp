// The member system's read side of the payment host's journal: which booked trades become
// trade-list rows and what each row offers, and the records kept beside them in the journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"

using sim::HostJournal;
using sim::JournalLedger;

namespace {

using State = HostJournal::TradeState;

HostJournal::Trade bookedTrade(int type, State state, const char* code = "00", int64_t refunded = 0) {
    HostJournal::Trade trade;
    trade.transType = type;
    trade.trace = 1000017;
    trade.reference = "000123456789";
    trade.authCode = "654321";
    trade.card = "6222021234567890128";
    trade.amount = 1234;
    trade.refunded = refunded;
    trade.state = state;
    trade.returnCode = code;
    trade.bookedAt = "2026-12-13 09:30:15";
    return trade;
}

}  // namespace

TEST(JournalLedger, ABookedTradeBecomesARowThatOffersWhatItsStateAllows) {
    const struct {
        const char* name;
        HostJournal::Trade trade;
        const char* type;
        const char* state;
        const char* quash;
        const char* revoke;
    } cases[] = {
        {"open sale", bookedTrade(901, State::Approved), "消费", "00", "1", "1"},
        {"voided sale", bookedTrade(901, State::Voided), "消费", "20", "0", "0"},
        {"refunded in part", bookedTrade(901, State::Refunded, "00", 234), "消费", "00", "0", "1"},
        {"refunded in full", bookedTrade(901, State::Refunded, "00", 1234), "消费", "00", "0", "0"},
        {"reversed sale", bookedTrade(901, State::Reversed), "消费", "10", "0", "0"},
        {"void", bookedTrade(902, State::Approved), "消费撤销", "00", "0", "0"},
        {"reversed refund", bookedTrade(903, State::Reversed), "退货", "10", "0", "0"},
    };
    for (const auto& c : cases) {
        const auto listed = JournalLedger::rowOf(c.trade);
        ASSERT_TRUE(listed) << c.name;
        EXPECT_EQ(listed->row["transType"], c.type) << c.name;
        EXPECT_EQ(listed->row["transState"], c.state) << c.name;
        EXPECT_EQ(listed->row["openQuash"], c.quash) << c.name;
        EXPECT_EQ(listed->row["openRevoke"], c.revoke) << c.name;
    }
    const auto sale = JournalLedger::rowOf(bookedTrade(901, State::Approved));
    EXPECT_EQ(sale->day, "2026-12-13");
    EXPECT_EQ(sale->row["transNo"], "000017");
    EXPECT_EQ(sale->row["transDate"], "2026-12-13");
    EXPECT_EQ(sale->row["transTime"], "09:30:15");
    EXPECT_EQ(sale->row["amount"], "12.34");
    EXPECT_EQ(sale->row["pan"], "622202*********0128");
    EXPECT_EQ(sale->row["sysTraceNum"], "000123456789");
    EXPECT_EQ(sale->row["auth"], "654321");

    // Declined trades and trades other than sales, voids and refunds are not listed.
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Declined, "51")));
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Approved, "51")));
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(904, State::Approved)));
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(920, State::Approved)));
}

TEST(JournalLedger, BookedTradesComeNewestFirstThenTheOperatorsRecordsInTheirOrder) {
    HostJournal journal;
    JournalLedger ledger(journal);
    for (int64_t trace : {1, 2}) {
        auto trade = bookedTrade(901, State::Approved);
        trade.trace = trace;
        trade.bookedAt.clear();  // the journal stamps it
        ASSERT_GT(journal.addTrade(trade), 0);
    }
    using Place = HostJournal::ListPlace;
    ASSERT_TRUE(ledger.addRecord("op", {{"transNo", "000050"}}, "2026-12-10", Place::Tail));
    ASSERT_TRUE(ledger.addRecord("op", {{"transNo", "000051"}, {"transDate", "20"}}, "2026-12-11", Place::Head));
    ASSERT_TRUE(ledger.addRecord("other", {{"transNo", "000052"}}, "2026-12-11", Place::Tail));
    EXPECT_FALSE(ledger.addRecord("op", {{"transNo", "000050"}}, "2026-12-12", Place::Tail)) << "one row per trace";

    const auto rows = ledger.rows("op");
    std::vector<std::string> order;
    for (const auto& listed : rows) order.push_back(listed.row["transNo"]);
    EXPECT_EQ(order, (std::vector<std::string>{"000002", "000001", "000051", "000050"}));
    EXPECT_EQ(rows[0].day.size(), 10u);
    EXPECT_EQ(rows[2].day, "2026-12-11");
    EXPECT_EQ(rows[2].row["transDate"], "20") << "a row's own date is served as it is";
    EXPECT_EQ(rows[3].row["transDate"], "2026-12-10");

    ASSERT_TRUE(ledger.changeRecord("op", "000050", {{"transState", "20"}}, std::string("2026-12-01")));
    EXPECT_FALSE(ledger.changeRecord("op", "000052", {{"transState", "20"}}, std::nullopt)) << "another operator's";
    const auto changed = ledger.rows("op").back();
    EXPECT_EQ(changed.day, "2026-12-01");
    EXPECT_EQ(changed.row["transState"], "20");
}

// A journal file is shared by two processes: the payment host program writes it while the
// member system reads it and keeps its records in it.
TEST(JournalLedger, AJournalFileIsTheSameLedgerForEveryoneWhoOpensIt) {
    const auto path = std::filesystem::temp_directory_path() / ("journal-ledger-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    HostJournal host(path.string());
    JournalLedger member(path.string());
    ASSERT_TRUE(member.isOpen());
    auto sale = bookedTrade(901, State::Approved);
    ASSERT_GT(host.addTrade(sale), 0);
    ASSERT_EQ(member.rows("op").size(), 1u);
    ASSERT_TRUE(member.addRecord("op", {{"transNo", "000060"}}, "2026-12-10", HostJournal::ListPlace::Tail));
    sale.state = State::Voided;
    ASSERT_TRUE(host.updateTrade(sale));
    const auto rows = member.rows("op");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row["transState"], "20");
    EXPECT_EQ(host.listedRecords("op").size(), 1u);
    std::filesystem::remove(path);
}
