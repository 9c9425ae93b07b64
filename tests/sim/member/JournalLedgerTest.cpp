// The member system's read side of the payment host's journal: which booked trades become
// trade-list rows and what each row offers, and the records kept beside them in the journal.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <unistd.h>

#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"
#include "tests/sim/member/BookedRequest.h"

using sim::HostJournal;
using sim::JournalLedger;

namespace {

using State = HostJournal::TradeState;

// The message id is left at its default, so a trade built here belongs to no operator until the
// caller journals a request and sets `messageId`. The fixed trace has seven digits on purpose:
// rows pad short traces to six places, and this one shows that a longer trace is not cut.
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

// A window's count and its kinds' totals (count, cents, latest booking time).
struct WindowFigures {
    int64_t count = 0;
    // Keyed by transaction type, with the tuple in the order count, cents, latest. A kind whose
    // trades in the window are all reversed must have no entry rather than a zero one, because the
    // maps are compared whole.
    std::map<int, std::tuple<int64_t, int64_t, std::string>> kinds;
};

// The figures recounted from every trade of the journal: the operator's listed trades booked
// within [from, to], and by kind those not reversed.
WindowFigures recount(const HostJournal& journal, const std::map<int64_t, std::string>& operators,
                      const std::string& operatorName, const std::string& from, const std::string& to) {
    WindowFigures figures;
    // Goes through the plain trades and asks nothing of the operator index, so a mistake in the
    // index's tags or totals cannot also creep into the expected figures.
    for (const auto& trade : journal.trades()) {
        const auto owner = operators.find(trade.id);
        // Three reasons to skip: the test recorded no operator for the trade, it is another
        // operator's, or `rowOf` gives no row for it, as with a declined trade.
        if (owner == operators.end() || owner->second != operatorName || !JournalLedger::rowOf(trade)) continue;
        // Times are compared as text, which sorts like time in this format, and both bounds are
        // included. A bare date sorts before midnight of its day: with the bounds "2026-12-11" and
        // "2026-12-12", a booking at "2026-12-12 00:00:00" is already outside.
        if (trade.bookedAt < from || trade.bookedAt > to) continue;
        ++figures.count;
        // This must stand after the count and before the map is touched: a reversed trade is still
        // a row of the list, but `kinds[...]` would create an entry for it merely by looking.
        if (trade.state == State::Reversed) continue;
        auto& [count, cents, latest] = figures.kinds[trade.transType];
        ++count;
        cents += trade.amount;
        // A new entry starts with an empty string, which sorts before any booking time, so the
        // first trade of a kind sets it.
        latest = std::max(latest, trade.bookedAt);
    }
    return figures;
}

// The figures as the records page reads them, once the member system has tagged the trades
// booked since it last looked.
WindowFigures pageFigures(HostJournal& journal, const std::string& operatorName, const std::string& from,
                          const std::string& to) {
    WindowFigures figures;
    // Called for its side effect: it tags the new trades, and the two direct reads below find a
    // trade by its tag. Without it, trades booked since the last look would be missing from both.
    // The page size of zero asks for no rows, yet the count must still be that of the whole
    // window.
    const auto tagged = JournalLedger(journal).tradePage(operatorName, from, to, 0, 0);
    const auto page = journal.operatorTrades(operatorName, from, to, 0, 0);
    const auto totals = journal.operatorTotals(operatorName, from, to);
    EXPECT_FALSE(tagged.failed() || page.failed() || totals.failed());
    // The expectation above records a failure but does not stop the function, so this return keeps
    // the failed results from being dereferenced.
    if (tagged.failed() || page.failed() || totals.failed()) return figures;
    figures.count = page->count;
    for (const auto& kind : *totals) figures.kinds[kind.transType] = {kind.count, kind.amount, kind.latest};
    return figures;
}

// Windows that take days whole, cut them, fall inside one, hold nothing or everything.
constexpr struct {
    const char* name;
    // Bounds are handed over as text, just as written. An empty `from` sorts before even a trade
    // with no booking time, and "9999" sorts after the bookings of these tests.
    const char* from;
    const char* to;
} kWindows[] = {
    {"three whole days", "2026-12-10 00:00:00", "2026-12-12 23:59:59"},
    {"one whole day", "2026-12-11 00:00:00", "2026-12-11 23:59:59"},
    {"days cut at both ends, bounds on bookings", "2026-12-10 12:30:00", "2026-12-12 10:00:00"},
    {"inside one day", "2026-12-11 09:15:01", "2026-12-11 10:59:59"},
    {"one instant", "2026-12-11 10:00:00", "2026-12-11 10:00:00"},
    {"bare dates", "2026-12-11", "2026-12-12"},
    {"a day without trades", "2026-12-09 00:00:00", "2026-12-09 23:59:59"},
    {"bounds the wrong way round", "2026-12-12 23:59:59", "2026-12-10 00:00:00"},
    {"everything", "", "9999"},
};

// Compares both readings for two operators over nine windows. Reading also tags, so a call to this
// function divides a test: a trade changed after it is changed once tagged, while one booked and
// changed between two calls is changed before its first tag.
void expectRecounted(HostJournal& journal, const std::map<int64_t, std::string>& operators) {
    for (const char* operatorName : {"op", "other"}) {
        for (const auto& window : kWindows) {
            SCOPED_TRACE(std::string(operatorName) + ", " + window.name);
            const auto expected = recount(journal, operators, operatorName, window.from, window.to);
            const auto read = pageFigures(journal, operatorName, window.from, window.to);
            EXPECT_EQ(read.count, expected.count);
            EXPECT_EQ(read.kinds, expected.kinds);
        }
    }
}

// Books a trade for the operator under a request naming it, changing the trades given.
HostJournal::Trade book(HostJournal& journal, std::map<int64_t, std::string>& operators, int type,
                        const std::string& operatorName, const char* bookedAt, int64_t amount,
                        const std::vector<HostJournal::Trade>& changed = {}) {
    auto trade = bookedTrade(type, State::Approved);
    // The map grows by one with each booking, so its size yields the next trace. After the eight
    // trades of the migrated journal, for example, the next one is 9. A test that books a trade by
    // hand has to enter it in the map itself.
    trade.trace = static_cast<int64_t>(operators.size()) + 1;
    trade.bookedAt = bookedAt;
    trade.amount = amount;
    // The request has to be journaled first: its id is the link from the trade to the operator's
    // name.
    trade.messageId = test::bookedRequest(journal, operatorName);
    // The changed trades go in with the new one in a single call, as a void does with the sale it
    // voids. EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns
    // a value.
    EXPECT_TRUE(journal.book(trade, {}, changed));
    // Read after booking, since the journal gives the trade its id there.
    operators[trade.id] = operatorName;
    return trade;
}

// Works on a copy, so the caller's trade keeps its old state even after the journal has stored the
// new one. Tests that go on using the variable must bear this in mind.
HostJournal::Trade changed(HostJournal::Trade trade, State state) {
    trade.state = state;
    return trade;
}

// The operator's whole list; none (and the test fails) when the journal could not be read.
std::vector<JournalLedger::Listed> rowsOf(const JournalLedger& ledger, const std::string& operatorName) {
    auto rows = ledger.rows(operatorName);
    EXPECT_FALSE(rows.failed());
    return rows.failed() ? std::vector<JournalLedger::Listed>{} : std::move(*rows);
}

}  // namespace

// Uses `rowOf` alone, without a journal. Partly and fully refunded sales both keep the state "00",
// so only `openRevoke` tells them apart: with 234 of 1234 cents refunded, 1000 are left and it is
// "1"; with all 1234 refunded it is "0". `openQuash` is already "0" after the first partial
// refund.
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
        // Stops the test here, because the lines below dereference the row.
        ASSERT_TRUE(listed) << c.name;
        EXPECT_EQ(listed->row["transType"], c.type) << c.name;
        EXPECT_EQ(listed->row["transState"], c.state) << c.name;
        EXPECT_EQ(listed->row["openQuash"], c.quash) << c.name;
        EXPECT_EQ(listed->row["openRevoke"], c.revoke) << c.name;
    }
    const auto sale = JournalLedger::rowOf(bookedTrade(901, State::Approved));
    EXPECT_EQ(sale->day, "2026-12-13");
    EXPECT_EQ(sale->row["transNo"], "1000017") << "the trace in full: the phone's never wraps, and a query names it";
    EXPECT_EQ(sale->row["transDate"], "2026-12-13");
    EXPECT_EQ(sale->row["transTime"], "09:30:15");
    EXPECT_EQ(sale->row["amount"], "12.34");
    // The 19-digit card keeps its first six and last four digits, and the nine between them become
    // stars.
    EXPECT_EQ(sale->row["pan"], "622202*********0128");
    // Despite its name, this field carries the trade's reference and not its trace, which is in
    // `transNo`.
    EXPECT_EQ(sale->row["sysTraceNum"], "000123456789");
    EXPECT_EQ(sale->row["auth"], "654321");

    // Declined trades, reversals, uploads and queries are not listed.
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Declined, "51")));
    // An approved state is not enough: the return code "51" alone keeps the trade off the list.
    EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(901, State::Approved, "51")));
    for (int type : {904, 905, 907, 912, 915, 917, 919, 924, 926})
        EXPECT_FALSE(JournalLedger::rowOf(bookedTrade(type, State::Approved))) << type;
}

// Every kind of trade the host books for money is a row, named as the terminal tells the
// kinds apart; a service trade shows the account it paid into and offers its status query.
TEST(JournalLedger, EveryTradeTheHostBooksForMoneyIsARowWithItsTypeName) {
    // Each service row fills just one field, so `inpan` can match only if it is taken from the
    // field that belongs to the trade's kind.
    HostJournal::ServiceRow repaid;
    repaid.creditCard = "6225880000001111";
    HostJournal::ServiceRow toppedUp;
    toppedUp.telephone = "13900000002";
    HostJournal::ServiceRow transferred;
    transferred.payee = "6217000000002222";
    const struct {
        int type;
        // Null for the kinds that are booked without a service row; their `inpan` is then expected
        // to be empty.
        const HostJournal::ServiceRow* service;
        const char* name;
        const char* inpan;
        // The code depends on the type and not on the name shown: 916 and 918 share a name but
        // have different codes, while 914 and 923 share both.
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
        // No business code is passed, so the row falls back on the usual code of its kind.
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
    // Once reversed, a service trade no longer offers its status query, though the same trade does
    // while approved.
    EXPECT_EQ(JournalLedger::rowOf(bookedTrade(916, State::Reversed), &toppedUp)->row["openQuery"], "0");
}

// The host journals each request with the operator it names: an operator's list holds the
// trades booked for that operator only, whatever kind they are.
TEST(JournalLedger, AnOperatorsListHoldsTheTradesBookedForThatOperator) {
    HostJournal journal;
    // Declared after the journal it works on, so it is destroyed before it.
    JournalLedger ledger(journal);
    struct Booking {
        int type;
        const char* operatorName;
    };
    int64_t trace = 0;
    for (const auto& booking : {Booking{901, "op"}, Booking{920, "op"}, Booking{916, "other"}, Booking{911, "op"},
                                Booking{901, "other"}}) {
        auto trade = bookedTrade(booking.type, State::Approved);
        // Numbers the bookings 1 to 5 in list order, which gives "op" the traces 1, 2 and 4 and
        // "other" 3 and 5.
        trade.trace = ++trace;
        trade.messageId = test::bookedRequest(journal, booking.operatorName);
        HostJournal::ServiceRow service;
        service.telephone = "13900000002";
        // The type of the third argument picks the overload: a list of changed trades for plain
        // sales, a service row for the kinds that have one.
        if (booking.type == 901 || booking.type == 920)
            ASSERT_TRUE(journal.book(trade, {}, std::vector<HostJournal::Trade>{}));
        else
            ASSERT_TRUE(journal.book(trade, {}, service));
    }
    auto unnamed = bookedTrade(901, State::Approved);
    unnamed.trace = ++trace;
    ASSERT_TRUE(journal.book(unnamed, {}, std::vector<HostJournal::Trade>{}));  // no request: nobody's

    std::vector<std::string> mine;
    for (const auto& listed : rowsOf(ledger, "op")) mine.push_back(listed.row["transNo"].get<std::string>() + " " +
                                                                listed.row["transType"].get<std::string>());
    // All these trades carry the same booking time, so the order here rests on the tie-break: the
    // one booked later comes first.
    EXPECT_EQ(mine, (std::vector<std::string>{"000004 信用卡还款", "000002 消费", "000001 消费"}));
    const auto others = rowsOf(ledger, "other");
    ASSERT_EQ(others.size(), 2u);
    // Index 1 is the older of the two, the top-up with trace 3; the sale with trace 5 stands ahead
    // of it.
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
    // Placed at the head, so it comes before 000050, which was added earlier. It brings its own
    // `transDate`, which differs from the day it is filed under.
    ASSERT_TRUE(ledger.addRecord("op", {{"transNo", "000051"}, {"transDate", "20"}}, "2026-12-11", Place::Head));
    ASSERT_TRUE(ledger.addRecord("other", {{"transNo", "000052"}}, "2026-12-11", Place::Tail));
    // Refused although the day differs: within an operator's records the trace alone makes a row
    // unique.
    EXPECT_FALSE(ledger.addRecord("op", {{"transNo", "000050"}}, "2026-12-12", Place::Tail)) << "one row per trace";

    const auto rows = rowsOf(ledger, "op");
    std::vector<std::string> order;
    for (const auto& listed : rows) order.push_back(listed.row["transNo"]);
    EXPECT_EQ(order, (std::vector<std::string>{"000002", "000001", "000051", "000050"}));
    // The journal stamped this trade by its clock, so only the length of a "yyyy-MM-dd" day can be
    // checked.
    EXPECT_EQ(rows[0].day.size(), 10u);
    EXPECT_EQ(rows[2].day, "2026-12-11");
    EXPECT_EQ(rows[2].row["transDate"], "20") << "a row's own date is served as it is";
    // This record was added without a date, so the day it is filed under is filled in.
    EXPECT_EQ(rows[3].row["transDate"], "2026-12-10");

    // The last argument moves the record to another day; `nullopt` passes no new day. The fields
    // given are merged into the row, and the trace names the record within this operator's list
    // only.
    ASSERT_TRUE(ledger.changeRecord("op", "000050", {{"transState", "20"}}, std::string("2026-12-01")));
    EXPECT_FALSE(ledger.changeRecord("op", "000052", {{"transState", "20"}}, std::nullopt)) << "another operator's";
    const auto changed = rowsOf(ledger, "op").back();
    EXPECT_EQ(changed.day, "2026-12-01");
    EXPECT_EQ(changed.row["transState"], "20");
}

// A journal file is shared by two processes: the payment host program writes it while the
// member system reads it and keeps its records in it.
TEST(JournalLedger, AJournalFileIsTheSameLedgerForEveryoneWhoOpensIt) {
    // The process id in the name keeps test runs going on at the same time off each other's file,
    // and the removal below clears what an earlier run with the same id may have left.
    const auto path = std::filesystem::temp_directory_path() / ("journal-ledger-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    HostJournal host(path.string());
    // Opened by path and not from `host`, so the two share nothing but the file.
    JournalLedger member(path.string());
    ASSERT_TRUE(member.isOpen());
    auto sale = bookedTrade(901, State::Approved);
    sale.messageId = test::bookedRequest(host, "op");
    ASSERT_GT(host.addTrade(sale), 0);
    // This first read also tags the sale, so the void below has to show on a trade the member side
    // has already seen.
    ASSERT_EQ(rowsOf(member, "op").size(), 1u);
    ASSERT_TRUE(member.addRecord("op", {{"transNo", "000060"}}, "2026-12-10", HostJournal::ListPlace::Tail));
    sale.state = State::Voided;
    ASSERT_TRUE(host.updateTrade(sale));
    const auto rows = rowsOf(member, "op");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row["transState"], "20");
    // The other direction: a record the member side wrote is visible through the host's own
    // connection.
    EXPECT_EQ(host.listedRecords("op").size(), 1u);
    std::filesystem::remove(path);
}

// A window's count and totals are those of its trades, whichever days it takes whole or cuts,
// after voids, refunds and reversals of trades tagged already or not yet, and after a reversal
// is undone.
TEST(JournalLedger, AWindowsCountAndTotalsAreThoseOfItsTradesThroughEveryStateChange) {
    HostJournal journal;
    std::map<int64_t, std::string> operators;

    // Kept because its id is needed later, when the trade is tagged a second time.
    const auto firstSale = book(journal, operators, 901, "op", "2026-12-10 08:00:00", 1000);
    book(journal, operators, 920, "op", "2026-12-10 12:30:00", 250);
    book(journal, operators, 901, "other", "2026-12-10 12:30:00", 7000);
    auto declined = bookedTrade(901, State::Declined, "51");
    declined.bookedAt = "2026-12-10 13:00:00";
    declined.messageId = test::bookedRequest(journal, "op");
    ASSERT_TRUE(journal.book(declined, {}, std::vector<HostJournal::Trade>{}));
    // Entered under "op" even though it must not be counted: the recount then drops it because
    // `rowOf` gives no row, not because its operator is unknown.
    operators[declined.id] = "op";
    auto voidedSale = book(journal, operators, 901, "op", "2026-12-11 09:15:00", 2000);
    HostJournal::ServiceRow repaid;
    repaid.creditCard = "6225880000001111";
    auto repayment = bookedTrade(911, State::Approved);
    // The same second as the 400-cent sale below, so the window of one instant must find two
    // trades of different kinds.
    repayment.bookedAt = "2026-12-11 10:00:00";
    repayment.amount = 30000;
    repayment.messageId = test::bookedRequest(journal, "op");
    // Booked by hand because the `book` helper has no way to pass a service row.
    ASSERT_TRUE(journal.book(repayment, {}, repaid));
    operators[repayment.id] = "op";
    book(journal, operators, 901, "op", "2026-12-11 10:00:00", 400);
    auto topUp = book(journal, operators, 916, "op", "2026-12-11 18:45:00", 5000);
    // The first second of a day, and `lastSale` below takes the last one: both test whether a
    // whole day includes its edges.
    auto refundedSale = book(journal, operators, 901, "op", "2026-12-12 00:00:00", 123);
    auto lastSale = book(journal, operators, 901, "op", "2026-12-12 23:59:59", 321);
    {
        SCOPED_TRACE("booked");
        expectRecounted(journal, operators);
    }
    // A second reader of the journal that looked before the first tagged tags the same trades.
    ASSERT_TRUE(journal.tagTrades({{firstSale.id, "op", true}}));
    {
        SCOPED_TRACE("tagged twice");
        expectRecounted(journal, operators);
    }

    voidedSale.state = State::Voided;
    auto voiding = book(journal, operators, 902, "op", "2026-12-11 11:00:00", 2000, {voidedSale});
    refundedSale.state = State::Refunded;
    // Only 100 of the 123 cents are refunded. The totals add up trade amounts, so the sale still
    // counts with 123 and the refund appears under its own kind.
    refundedSale.refunded = 100;
    book(journal, operators, 903, "op", "2026-12-12 10:00:00", 100, {refundedSale});
    ASSERT_TRUE(journal.book({}, {changed(topUp, State::Reversed)}));     // its kind's only trade that day
    // The day's latest sale must fall back from 23:59:59 to the one at 00:00:00, which cannot be
    // had by subtracting from a running total.
    ASSERT_TRUE(journal.book({}, {changed(lastSale, State::Reversed)}));  // its kind's latest that day
    voidedSale.state = State::Approved;
    // Undoes the void as a whole: the void is reversed and its sale is open again in one booking.
    // No new trade is booked, hence the empty first argument.
    ASSERT_TRUE(journal.book({}, {changed(voiding, State::Reversed), voidedSale}));
    {
        SCOPED_TRACE("voided, refunded and reversed once tagged");
        expectRecounted(journal, operators);
    }

    auto reversedFirst = book(journal, operators, 901, "op", "2026-12-12 15:00:00", 700);
    book(journal, operators, 920, "op", "2026-12-12 09:00:00", 800);
    // No figures are read between booking and reversal, so the trade is already reversed when it
    // gets its first tag. It must then raise the count but no total.
    ASSERT_TRUE(journal.updateTrade(changed(reversedFirst, State::Reversed)));
    {
        SCOPED_TRACE("reversed before it was tagged");
        expectRecounted(journal, operators);
    }

    // `topUp` itself was never altered, only the copy passed on. Its kind had dropped out of that
    // day's totals and must come back with one trade and 5000 cents.
    ASSERT_TRUE(journal.updateTrade(changed(topUp, State::Approved)));
    {
        SCOPED_TRACE("a reversal undone");
        expectRecounted(journal, operators);
    }
    // The recount itself, for the three days: every listed trade counts, the reversed ones
    // (the void and two sales) in no total.
    const auto figures = pageFigures(journal, "op", "2026-12-10 00:00:00", "2026-12-12 23:59:59");
    // Eight listed bookings from the first round, the void, the refund and the two sales booked
    // after them. The declined trade and the other operator's sale are left out.
    EXPECT_EQ(figures.count, 12);
    // The four sales still standing are 1000 + 2000 + 400 + 123 = 3523 cents; the latest of them
    // is the refunded one at midnight.
    EXPECT_EQ(figures.kinds.at(901), std::make_tuple(int64_t{4}, int64_t{3523}, std::string("2026-12-12 00:00:00")));
    EXPECT_EQ(figures.kinds.count(902), 0u);
}

// A journal file written before the operator index carried the trades' kinds and states is
// migrated when it is opened: its tagged trades, of every kind and state, count as before,
// once however often it is opened, and go on counting through later changes.
TEST(JournalLedger, AJournalOfTheEarlierOperatorIndexCountsAsBeforeOnceMigrated) {
    const auto path = std::filesystem::temp_directory_path() / ("journal-index-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The old index holds just operator, listed flag and booking time, so a migration has to take
    // kind, amount and state from `trades`. Trade 5 has no booking time and falls only within the
    // window with an empty start; trade 6 is tagged but not listed.
    const char* earlier =
        "CREATE TABLE trades (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL, serial TEXT NOT NULL,"
        " trans_type INTEGER NOT NULL, trace INTEGER NOT NULL, batch TEXT NOT NULL, reference TEXT NOT NULL,"
        " auth_code TEXT NOT NULL, card TEXT NOT NULL, amount INTEGER NOT NULL, state INTEGER NOT NULL,"
        " return_code TEXT NOT NULL, refunded INTEGER NOT NULL, original_id INTEGER NOT NULL, tc TEXT NOT NULL,"
        " record TEXT NOT NULL, booked_at TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE trade_operators (trade_id INTEGER PRIMARY KEY, operator TEXT NOT NULL,"
        " listed INTEGER NOT NULL, booked_at TEXT NOT NULL);"
        "CREATE INDEX trade_operators_listed ON trade_operators (operator, listed, booked_at, trade_id);"
        "INSERT INTO trades VALUES"
        " (1, 0, 'HW', 901, 1, '', '', '', '', 1000, 0, '00', 0, 0, '', '', '2026-12-10 08:00:00'),"
        " (2, 0, 'HW', 901, 2, '', '', '', '', 2000, 4, '00', 0, 0, '', '', '2026-12-10 09:00:00'),"
        " (3, 0, 'HW', 903, 3, '', '', '', '', 300, 0, '00', 0, 0, '', '', '2026-12-11 10:00:00'),"
        " (4, 0, 'HW', 911, 4, '', '', '', '', 5000, 0, '00', 0, 0, '', '', '2026-12-11 10:00:00'),"
        " (5, 0, 'HW', 901, 5, '', '', '', '', 700, 0, '00', 0, 0, '', '', ''),"
        " (6, 0, 'HW', 901, 6, '', '', '', '', 900, 1, '51', 0, 0, '', '', '2026-12-11 11:00:00'),"
        " (7, 0, 'HW', 920, 7, '', '', '', '', 450, 0, '00', 0, 0, '', '', '2026-12-11 12:00:00'),"
        " (8, 0, 'HW', 901, 8, '', '', '', '', 600, 2, '00', 0, 0, '', '', '2026-12-12 07:00:00');"
        "INSERT INTO trade_operators VALUES (1, 'op', 1, '2026-12-10 08:00:00'), (2, 'op', 1, '2026-12-10 09:00:00'),"
        " (3, 'op', 1, '2026-12-11 10:00:00'), (4, 'other', 1, '2026-12-11 10:00:00'), (5, 'op', 1, ''),"
        " (6, 'op', 0, '2026-12-11 11:00:00'), (7, 'op', 1, '2026-12-11 12:00:00'),"
        " (8, 'op', 1, '2026-12-12 07:00:00');";
    ASSERT_EQ(sqlite3_exec(db, earlier, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the journal opens the file, so the migration does not meet a second
    // connection.
    sqlite3_close(db);
    // Must agree with the operators inserted above. Trade 6 is included so that the recount has to
    // leave it out by itself.
    std::map<int64_t, std::string> operators{{1, "op"}, {2, "op"}, {3, "op"}, {4, "other"},
                                             {5, "op"}, {6, "op"}, {7, "op"}, {8, "op"}};
    {
        // Lives in a block of its own so that it is closed before the file is opened again below;
        // a migration that repeated itself would then show up as doubled figures.
        HostJournal journal(path.string());
        ASSERT_TRUE(journal.isOpen());
        SCOPED_TRACE("migrated");
        expectRecounted(journal, operators);
        // Eight trades less number 4, which is the other operator's, and number 6, which is not
        // listed.
        EXPECT_EQ(pageFigures(journal, "op", "", "9999").count, 6);
    }
    HostJournal journal(path.string());
    {
        SCOPED_TRACE("opened again");
        expectRecounted(journal, operators);
    }
    const auto read = journal.trade(7);
    // The result has two layers: the read may fail, or it may succeed and find no such trade. Both
    // are checked before `**read` reaches the trade.
    ASSERT_FALSE(read.failed());
    ASSERT_TRUE(read->has_value());
    auto sale = **read;
    // The operator's only trade of type 920, tagged under the old index. Its reversal must remove
    // that kind from the totals while the count stays the same.
    ASSERT_TRUE(journal.updateTrade(changed(sale, State::Reversed)));
    book(journal, operators, 901, "op", "2026-12-11 13:00:00", 800);
    // Booked last but dated between trades 1 and 2, so a day that was filled by the migration must
    // still take in a new trade.
    book(journal, operators, 901, "op", "2026-12-10 08:30:00", 50);
    {
        SCOPED_TRACE("changed and booked since");
        expectRecounted(journal, operators);
    }
    std::filesystem::remove(path);
}
