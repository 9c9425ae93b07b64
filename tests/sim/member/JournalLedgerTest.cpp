// The member system's read side of the payment host's journal: which booked trades become
// trade-list rows and what each row offers, and the records kept beside them in the journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"
#include "tests/sim/member/BookedRequest.h"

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

    // Declined trades, reversals, uploads and queries are not listed.
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Declined, "51")));
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Approved, "51")));
    for (int type : {904, 905, 907, 912, 915, 917, 919, 924, 926})
        EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(type, State::Approved))) << type;
}

// Every kind of trade the host books for money is a row, named as the terminal tells the
// kinds apart; a service trade shows the account it paid into and offers its status query.
TEST(JournalLedger, EveryTradeTheHostBooksForMoneyIsARowWithItsTypeName) {
    HostJournal::ServiceRow repaid;
    repaid.creditCard = "6225880000001111";
    HostJournal::ServiceRow toppedUp;
    toppedUp.telephone = "13900000002";
    HostJournal::ServiceRow transferred;
    transferred.payee = "6217000000002222";
    const struct {
        int type;
        const HostJournal::ServiceRow* service;
        const char* name;
        const char* inpan;
        const char* serviceCode;
        const char* query;
        const char* quash;
    } cases[] = {
        {920, nullptr, "消费", "", "0000000001", "0", "0"},  // contactless, approved on the card
        {911, &repaid, "信用卡还款", "6225880000001111", "0000000005", "1", "0"},
        {914, &transferred, "超级转账", "6217000000002222", "0000000008", "1", "0"},
        {923, &transferred, "超级转账", "6217000000002222", "0000000008", "1", "0"},
        {916, &toppedUp, "话费充值", "13900000002", "0000000006", "1", "0"},
        {918, &toppedUp, "话费充值", "13900000002", "0000000011", "1", "0"},
        {927, nullptr, "拉扎检验消费", "", "3400000011", "0", "0"},
        {929, nullptr, "出租车(计价器)", "", "5000000012", "0", "0"},
        {934, nullptr, "出租车", "", "1500000012", "0", "0"},
    };
    for (const auto& c : cases) {
        const auto listed = JournalLedger::rowOf(bookedTrade(c.type, State::Approved), c.service);
        ASSERT_TRUE(listed) << c.type;
        EXPECT_EQ(listed->row["transType"], c.name) << c.type;
        EXPECT_EQ(listed->row["transState"], "00") << c.type;
        EXPECT_EQ(listed->row["inpan"], c.inpan) << c.type;
        EXPECT_EQ(listed->row["serviceCode"], c.serviceCode) << c.type;
        EXPECT_EQ(listed->row["openQuery"], c.query) << c.type;
        EXPECT_EQ(listed->row["openQuash"], c.quash) << c.type;
        EXPECT_EQ(listed->row["openRevoke"], "0") << c.type;
        EXPECT_EQ(listed->row["amount"], "12.34") << c.type;
    }
    // The business code the request named wins over the kind's usual one.
    EXPECT_EQ(JournalLedger::rowOf(bookedTrade(929, State::Approved), nullptr, "1500000099")->row["serviceCode"],
              "1500000099");
    EXPECT_EQ(JournalLedger::rowOf(bookedTrade(916, State::Reversed), &toppedUp)->row["openQuery"], "0");
}

// The host journals each request with the operator it names: an operator's list holds the
// trades booked for that operator only, whatever kind they are.
TEST(JournalLedger, AnOperatorsListHoldsTheTradesBookedForThatOperator) {
    HostJournal journal;
    JournalLedger ledger(journal);
    struct Booking {
        int type;
        const char* operatorName;
    };
    int64_t trace = 0;
    for (const auto& booking : {Booking{901, "op"}, Booking{920, "op"}, Booking{916, "other"}, Booking{911, "op"},
                                Booking{901, "other"}}) {
        auto trade = bookedTrade(booking.type, State::Approved);
        trade.trace = ++trace;
        trade.messageId = test::bookedRequest(journal, booking.operatorName);
        HostJournal::ServiceRow service;
        service.telephone = "13900000002";
        if (booking.type == 901 || booking.type == 920)
            ASSERT_TRUE(journal.book(trade, {}, std::vector<HostJournal::Trade>{}));
        else
            ASSERT_TRUE(journal.book(trade, {}, service));
    }
    auto unnamed = bookedTrade(901, State::Approved);
    unnamed.trace = ++trace;
    ASSERT_TRUE(journal.book(unnamed, {}, std::vector<HostJournal::Trade>{}));  // no request: nobody's

    std::vector<std::string> mine;
    for (const auto& listed : ledger.rows("op")) mine.push_back(listed.row["transNo"].get<std::string>() + " " +
                                                                listed.row["transType"].get<std::string>());
    EXPECT_EQ(mine, (std::vector<std::string>{"000004 信用卡还款", "000002 消费", "000001 消费"}));
    const auto others = ledger.rows("other");
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[1].row["inpan"], "13900000002");
}

TEST(JournalLedger, BookedTradesComeNewestFirstThenTheOperatorsRecordsInTheirOrder) {
    HostJournal journal;
    JournalLedger ledger(journal);
    for (int64_t trace : {1, 2}) {
        auto trade = bookedTrade(901, State::Approved);
        trade.trace = trace;
        trade.bookedAt.clear();  // the journal stamps it
        trade.messageId = test::bookedRequest(journal, "op");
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
    sale.messageId = test::bookedRequest(host, "op");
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
