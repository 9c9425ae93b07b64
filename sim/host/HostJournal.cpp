/*
 * Keeps the payment host's messages, trades, money movements, services, terminal state and keys in
 * one SQLite database. Methods called from outside take mutex_, directly or through a helper;
 * insertTrade, writeTrade and their like expect it to be held already. Bookings run through
 * transaction(), so a trade, its movements and related rows are stored together or not at all.
 * Many reads hand back a JournalRead that tells a failed read from an empty result, while those
 * passing through shownOrNothing hide the difference. Trades are tagged with operators in a second
 * step, and the operator lists and totals read those tags.
 */
#include "sim/host/HostJournal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Date.h"
#include "sim/host/AheadNotes.h"
#include "sim/host/HostCode.h"
#include "sim/host/JournalSchema.h"
#include "sim/host/JournalStatement.h"

namespace sim {

namespace {

// The operator's days that may hold bookings within the window [?2, ?3]: a day's key is the
// prefix of its bookings, so no later than any of them, and no earlier than the prefix of ?2
// when one of them is at or after ?2.
constexpr const char* kWindowDays = "d.operator = ?1 AND d.day BETWEEN substr(?2, 1, 10) AND ?3";
// A day lies wholly within the window when its first and last bookings do.
constexpr const char* kWholeDay = "(d.first_booked >= ?2 AND d.last_booked <= ?3)";
// The listed trades of a day d that the window cuts, through the index: between the day's first
// and last booking only that day's trades lie.
constexpr const char* kCutDayTrades =
    "o.operator = d.operator AND o.listed = 1"
    " AND o.booked_at BETWEEN MAX(?2, d.first_booked) AND MIN(?3, d.last_booked)";

// tradeRow reads these columns by position, so a column added or moved here must change there and
// in kTaggedTradeColumns too.
constexpr const char* kTradeColumns =
    "SELECT id, message_id, serial, trans_type, trace, batch, reference, auth_code, card, amount, state,"
    " return_code, refunded, original_id, tc, record, booked_at FROM trades";

// The same columns, of the trades an operator's index rows name.
constexpr const char* kTaggedTradeColumns =
    "SELECT t.id, t.message_id, t.serial, t.trans_type, t.trace, t.batch, t.reference, t.auth_code, t.card, t.amount,"
    " t.state, t.return_code, t.refunded, t.original_id, t.tc, t.record, t.booked_at"
    " FROM trade_operators o JOIN trades t ON t.id = o.trade_id";

constexpr const char* kMessageColumns =
    "SELECT id, port, direction, trans_type, serial, return_code, body FROM messages";
constexpr const char* kMovementColumns = "SELECT id, message_id, card, amount, trans_type FROM movements";
// The last two columns come from the booked trade: its booking day with the dashes taken out, as
// yyyyMMdd, and its batch. serviceRow reads all fifteen by position.
constexpr const char* kServiceColumns =
    "SELECT trade_id, serial, trans_type, trace, date, return_code, status, card, payee, credit_card,"
    " telephone, amount, order_no,"
    " (SELECT replace(substr(t.booked_at, 1, 10), '-', '') FROM trades t WHERE t.id = services.trade_id),"
    " (SELECT t.batch FROM trades t WHERE t.id = services.trade_id)"
    " FROM services";

// The member system program reads the file the payment host program writes: each waits a
// while for the other's lock instead of failing at once.
constexpr int kBusyMilliseconds = 5000;

HostJournal::Trade tradeRow(const JournalStatement& row) {
    HostJournal::Trade trade;
    trade.id = row.integer(0);
    trade.messageId = row.integer(1);
    trade.serial = row.string(2);
    trade.transType = static_cast<int>(row.integer(3));
    trade.trace = row.integer(4);
    trade.batch = row.string(5);
    trade.reference = row.string(6);
    trade.authCode = row.string(7);
    trade.card = row.string(8);
    trade.amount = row.integer(9);
    trade.state = static_cast<HostJournal::TradeState>(row.integer(10));
    trade.returnCode = row.string(11);
    trade.refunded = row.integer(12);
    trade.originalId = row.integer(13);
    trade.tc = row.string(14);
    trade.record = row.string(15);
    trade.bookedAt = row.string(16);
    return trade;
}

HostJournal::Message messageRow(const JournalStatement& row) {
    return {row.integer(0), row.string(1), row.string(2), static_cast<int>(row.integer(3)),
            row.string(4),  row.string(5), row.blob(6)};
}

HostJournal::Movement movementRow(const JournalStatement& row) {
    return {row.integer(0), row.integer(1), row.string(2), row.integer(3), static_cast<int>(row.integer(4))};
}

HostJournal::ServiceRow serviceRow(const JournalStatement& row) {
    return {row.integer(0), row.string(1),  static_cast<int>(row.integer(2)),
            row.integer(3), row.string(4),  row.string(5),
            row.string(6),  row.string(7),  row.string(8),
            row.string(9),  row.string(10), row.integer(11),
            row.string(12), row.string(13), row.string(14)};
}

// What a list for tests shows of a journal it cannot read: nothing (neither the host's own
// decisions nor the member system's answers read through here).
template <class T>
T shownOrNothing(JournalRead<T> read) {
    // A failed read and an empty result look the same from here on, so a caller that must know the
    // difference needs a method returning the JournalRead itself.
    return read.failed() ? T{} : std::move(*read);
}

// A number of `digits` decimal digits that differs for every trade id below 10^digits.
std::string scrambled(int64_t id, int64_t multiplier, int digits) {
    // Worked example for six digits and multiplier 77,777: id 2 gives 155,554, and id 13 gives
    // 1,011,101, whose remainder by 1,000,000 is 11,101, padded to "011101". Two ids with the same
    // remainder would have to differ by a multiple of the modulus, as the multiplier shares no
    // factor with 10.
    int64_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    const int64_t value = (id * multiplier) % modulus;
    std::string out = std::to_string(value);
    out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return out;
}

// The journal holds card numbers and message bodies: a file is made, or made again, readable
// by its owner only before SQLite opens it (its rollback journal takes the same mode).
void makePrivate(const std::string& path) {
    // An empty path or ":memory:" names no lasting file to protect, and a "file:" name is meant as
    // a URI, which open() would take as a literal file name.
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    // The mode given to open() counts only when it creates the file, so fchmod narrows one that
    // exists already. An open that fails is left for sqlite3_open to meet.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

}  // namespace

HostJournal::HostJournal(const std::string& path) {
    makePrivate(path);
    // The three steps run in order and any failure leaves db_ null. sqlite3_open usually hands
    // back a handle even when it fails, so the handle is closed in that case too. transaction()
    // tests db_ and refuses to start without it, so a journal that did not open books no trade.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK || sqlite3_busy_timeout(db_, kBusyMilliseconds) != SQLITE_OK ||
        !JournalSchema::create(db_)) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

HostJournal::~HostJournal() { sqlite3_close(db_); }

void HostJournal::setBusyTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

// Builds a point name such as "reading-balance" or "read-balance" for the hook. Callers hold
// mutex_, so the hook runs inside the lock and other users of the journal wait for it.
void HostJournal::reachRead(const char* prefix, const char* what) const {
    if (pointHook_) pointHook_((std::string(prefix) + what).c_str(), 0);
}

// The hook is reached once before the rows are fetched and once after, whether or not the read
// succeeded, so the two points frame the read.
template <class Make>
auto HostJournal::readRows(const char* what, JournalStatement& statement, Make make) const {
    reachRead("reading-", what);
    auto rows = statement.rows(make);
    reachRead("read-", what);
    return rows;
}

template <class Make>
auto HostJournal::readFirst(const char* what, JournalStatement& statement, Make make) const {
    reachRead("reading-", what);
    auto row = statement.firstRow(make);
    reachRead("read-", what);
    return row;
}

// Returns the new row's id, or 0 when the insert failed. The trace kept here also feeds
// terminalStates, which takes the highest trace of the messages that came in on the trade port.
int64_t HostJournal::addMessage(const Message& message, int64_t trace) {
    std::lock_guard lock(mutex_);
    JournalStatement insert(db_,
                            "INSERT INTO messages (port, direction, trans_type, serial, return_code, body, trace)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, message.port);
    insert.bind(2, message.direction);
    insert.bind(3, static_cast<int64_t>(message.transType));
    insert.bind(4, message.serial);
    insert.bind(5, message.returnCode);
    insert.bind(6, message.body);
    insert.bind(7, trace);
    return insert.run() ? insert.lastInsertId() : 0;
}

// The index covers only the frames anyone may send, so it costs nothing for the trades; each
// statement names its condition in full so that SQLite can use it.
void HostJournal::keepNewestOpenFrames(const std::string& port, int transType, const std::string& serial,
                                       size_t count) {
    constexpr const char* kOpenFrames =
        "(port = 'kms' OR trans_type = 900) AND port = ?1 AND trans_type = ?2 AND serial = ?3";
    std::lock_guard lock(mutex_);
    if (!db_ ||
        sqlite3_exec(db_,
                     "CREATE INDEX IF NOT EXISTS messages_open_frames ON messages (port, trans_type, serial, id)"
                     " WHERE port = 'kms' OR trans_type = 900",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    // OFFSET ?4 skips the newest `count` frames and the subquery names the next older one; it goes
    // with all before it. With count 3 and ids 10 to 14, the subquery gives 11 and ids 12, 13 and
    // 14 stay. With three frames or fewer it gives NULL, the comparison holds for no row, and
    // nothing is deleted.
    JournalStatement forget(db_, std::string("DELETE FROM messages WHERE ") + kOpenFrames +
                                     " AND id <= (SELECT id FROM messages WHERE " + kOpenFrames +
                                     " ORDER BY id DESC LIMIT 1 OFFSET ?4)");
    forget.bind(1, port);
    forget.bind(2, static_cast<int64_t>(transType));
    forget.bind(3, serial);
    forget.bind(4, static_cast<int64_t>(count));
    // Frames left over are only more to keep: the next frame forgets them.
    static_cast<void>(forget.run());
}

// Stores a movement on its own, outside any booking; a movement that belongs to a trade goes
// through book or bookUnderTrace so both land together.
int64_t HostJournal::addMovement(const Movement& movement) {
    std::lock_guard lock(mutex_);
    return insertMovement(movement);
}

std::vector<HostJournal::Message> HostJournal::messages() const {
    return queryMessages(" ORDER BY id", std::nullopt, "");
}

JournalRead<std::optional<HostJournal::Message>> HostJournal::message(int64_t id) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kMessageColumns) + " WHERE id = ?");
    select.bind(1, id);
    return readFirst("message", select, messageRow);
}

std::vector<HostJournal::Message> HostJournal::messagesOfType(int transType, const std::string& direction) const {
    return queryMessages(" WHERE trans_type = ? AND direction = ? ORDER BY id", transType, direction);
}

// `sql` is appended to the query as it stands, so it must be fixed text from the code. Its
// placeholders are bound only when transType is given, and `direction` is ignored otherwise.
std::vector<HostJournal::Message> HostJournal::queryMessages(const char* sql, std::optional<int> transType,
                                                             const std::string& direction) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kMessageColumns) + sql);
    if (transType) {
        select.bind(1, static_cast<int64_t>(*transType));
        select.bind(2, direction);
    }
    return shownOrNothing(readRows("messages", select, messageRow));
}

std::vector<HostJournal::Movement> HostJournal::movements() const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kMovementColumns) + " ORDER BY id");
    return shownOrNothing(readRows("movements", select, movementRow));
}

// Adds up the card's signed amounts: 5000 followed by -2000 leaves 3000. COALESCE turns the NULL
// sum of a card without movements into 0, so an unknown card reads as zero and not as a failure.
JournalRead<int64_t> HostJournal::debitOf(const std::string& card) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, "SELECT COALESCE(SUM(amount), 0) FROM movements WHERE card = ?");
    select.bind(1, card);
    const auto sum = readFirst("balance", select, [](const JournalStatement& row) { return row.integer(0); });
    // An aggregate without GROUP BY yields exactly one row, so a missing row is treated as a
    // failed read.
    if (sum.failed() || !sum->has_value()) return JournalRead<int64_t>::failure();
    return **sum;
}

// Flattens the read to a plain number; callers must compare with kUnreadable before they use it as
// an amount.
int64_t HostJournal::netDebit(const std::string& card) const {
    const auto debit = debitOf(card);
    return debit.failed() ? kUnreadable : *debit;
}

// Reads the whole table through movements() and filters in memory, keeping id order. An unreadable
// journal gives an empty list, as it does there.
std::vector<HostJournal::Movement> HostJournal::movementsOf(const std::string& card) const {
    std::vector<Movement> rows;
    for (Movement& movement : movements())
        if (movement.card == card) rows.push_back(std::move(movement));
    return rows;
}

// Stores a trade without movements. The insert and the later numbering are two statements, and the
// transaction keeps a trade without its reference from being left behind.
int64_t HostJournal::addTrade(Trade& trade) {
    int64_t id = 0;
    std::lock_guard lock(mutex_);
    const bool done = transaction([&] {
        id = insertTrade(trade);
        return id != 0;
    });
    return done ? id : 0;
}

// Called with mutex_ held, inside a transaction.
int64_t HostJournal::insertTrade(Trade& trade) {
    // The reference and authorisation code start empty because both are computed from the row id,
    // which exists only once the row is inserted.
    JournalStatement insert(db_,
                            "INSERT INTO trades (message_id, serial, trans_type, trace, batch, reference, auth_code,"
                            " card, amount, state, return_code, refunded, original_id, tc, record, booked_at)"
                            " VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, trade.messageId);
    insert.bind(2, trade.serial);
    insert.bind(3, static_cast<int64_t>(trade.transType));
    insert.bind(4, trade.trace);
    insert.bind(5, trade.batch);
    insert.bind(6, trade.card);
    insert.bind(7, trade.amount);
    insert.bind(8, static_cast<int64_t>(trade.state));
    insert.bind(9, trade.returnCode);
    insert.bind(10, trade.refunded);
    insert.bind(11, trade.originalId);
    insert.bind(12, trade.tc);
    insert.bind(13, trade.record);
    // The fixed-width form, year first, sorts as text in order of time, which the window
    // comparisons on booked_at rely on. A time the caller set is kept.
    if (trade.bookedAt.empty()) trade.bookedAt = platform::Date::now().format("yyyy-MM-dd HH:mm:ss");
    insert.bind(14, trade.bookedAt);
    if (!insert.run()) return 0;
    const int64_t id = insert.lastInsertId();
    // Reference numbers and authorisation codes are unique per journal; multiplying by a
    // number prime to the modulus keeps them unique while making them look like a host's.
    const std::string reference = scrambled(id, 7'777'777'777, 12);
    const std::string authCode = scrambled(id, 77'777, 6);
    JournalStatement numbers(db_, "UPDATE trades SET reference = ?, auth_code = ? WHERE id = ?");
    numbers.bind(1, reference);
    numbers.bind(2, authCode);
    numbers.bind(3, id);
    if (!numbers.run()) return 0;
    // The trade passed in takes its id and numbers only after both statements have worked.
    trade.id = id;
    trade.reference = reference;
    trade.authCode = authCode;
    return id;
}

int64_t HostJournal::insertMovement(const Movement& movement) {
    JournalStatement insert(db_, "INSERT INTO movements (message_id, card, amount, trans_type) VALUES (?, ?, ?, ?)");
    insert.bind(1, movement.messageId);
    insert.bind(2, movement.card);
    insert.bind(3, movement.amount);
    insert.bind(4, static_cast<int64_t>(movement.transType));
    return insert.run() ? insert.lastInsertId() : 0;
}

// Only the state, the refunded amount and the tc of a stored trade can change here; other fields
// altered in `trade` are not written.
bool HostJournal::writeTrade(const Trade& trade) {
    JournalStatement update(db_, "UPDATE trades SET state = ?, refunded = ?, tc = ? WHERE id = ?");
    update.bind(1, static_cast<int64_t>(trade.state));
    update.bind(2, trade.refunded);
    update.bind(3, trade.tc);
    update.bind(4, trade.id);
    // A trade that is not there was not changed.
    return update.run() && update.changes() == 1;
}

// Runs `work` (mutex_ held) between BEGIN and COMMIT; anything it fails rolls back.
bool HostJournal::transaction(const std::function<bool()>& work) {
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout. What `work`
    // reads therefore stays true until it writes, even with another program on the same file; a
    // plain BEGIN would ask for that lock only at the first write, after the look for a trace.
    if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (!work()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // A COMMIT that fails, for instance because the file is busy, can leave the transaction open,
    // and the next BEGIN would then fail; the rollback closes it.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// This form does no check for a repeated trace. Its `changed` trades are existing ones, such as an
// original whose refunded sum grows, and they are written in the same transaction as the new
// trade.
bool HostJournal::book(Trade& trade, const std::vector<Movement>& movements, const std::vector<Trade>& changed) {
    return bookTrade(trade, false, movements, [&](const Trade&) { return writeTrades(changed); }) == Booking::Booked;
}

bool HostJournal::book(Trade& trade, const std::vector<Movement>& movements, ServiceRow& service) {
    return bookService(trade, false, movements, service) == Booking::Booked;
}

// The result keeps a repeated trace apart from a failed write, which a plain true or false could
// not.
HostJournal::Booking HostJournal::bookUnderTrace(Trade& trade, const std::vector<Movement>& movements,
                                                 const std::vector<Trade>& changed) {
    return bookTrade(trade, true, movements, [&](const Trade&) { return writeTrades(changed); });
}

HostJournal::Booking HostJournal::bookUnderTrace(Trade& trade, const std::vector<Movement>& movements,
                                                 ServiceRow& service) {
    return bookService(trade, true, movements, service);
}

HostJournal::Booking HostJournal::bookService(Trade& trade, bool onceByTrace, const std::vector<Movement>& movements,
                                              ServiceRow& service) {
    // The service row needs the trade's id, known only after insertTrade, so it is filled in by
    // the callback that runs after the movements. The work is done on a copy: the caller's row
    // gets the trade id only when the booking was committed.
    ServiceRow row = service;
    const Booking booking = bookTrade(trade, onceByTrace, movements, [&](const Trade& booked) {
        row.tradeId = booked.id;
        return insertServiceRow(row);
    });
    if (booking == Booking::Booked) service = row;
    return booking;
}

// The trade row, then its movements and `rest`, in one transaction; with `onceByTrace` nothing
// is written when its terminal's batch has a trade booked under its trace already. The look
// runs inside the transaction that books, so no other booking of that trace comes between.
HostJournal::Booking HostJournal::bookTrade(Trade& trade, bool onceByTrace, const std::vector<Movement>& movements,
                                            const std::function<bool(const Trade&)>& rest) {
    std::lock_guard lock(mutex_);
    Trade booked = trade;
    bool traceBooked = false;
    const bool done = transaction([&] {
        // A trace of 0 or less is not looked up, so trades without a trace can be booked side by
        // side.
        if (onceByTrace && booked.trace > 0) {
            const auto found = hasTradeUnderTrace(booked);
            if (found.failed()) return false;
            // Returning false rolls back and makes transaction() report a failure; traceBooked,
            // kept outside the lambda, is what later turns that into TraceBooked. A look that
            // failed leaves it false, so the result is Failed.
            traceBooked = *found;
            if (traceBooked) return false;
        }
        if (insertTrade(booked) == 0) return false;
        if (pointHook_) pointHook_("inside-booking", booked.transType);
        for (const auto& movement : movements)
            if (insertMovement(movement) == 0) return false;
        return rest(booked);
    });
    // The caller's trade is replaced only after the commit, so any other outcome leaves it as it
    // was passed in.
    if (done) trade = booked;
    return done ? Booking::Booked : traceBooked ? Booking::TraceBooked : Booking::Failed;
}

// Called with mutex_ held: whether the trade's terminal has a trade booked under its trace in
// its batch. A trade answered "96" does not count: the terminal was told it was not processed.
JournalRead<bool> HostJournal::hasTradeUnderTrace(const Trade& trade) const {
    JournalStatement select(db_,
                            "SELECT 1 FROM trades WHERE serial = ? AND batch = ? AND trace = ? AND return_code <> ?"
                            " LIMIT 1");
    select.bind(1, trade.serial);
    select.bind(2, trade.batch);
    select.bind(3, trade.trace);
    select.bind(4, std::string(HostCode::kSystemMalfunction));
    const auto found = readFirst("booked-trace", select, [](const JournalStatement&) { return true; });
    if (found.failed()) return JournalRead<bool>::failure();
    return found->has_value();
}

bool HostJournal::writeTrades(const std::vector<Trade>& changed) {
    for (const auto& other : changed)
        if (!writeTrade(other)) return false;
    return true;
}

// Called with mutex_ held, inside a transaction.
bool HostJournal::insertServiceRow(const ServiceRow& row) {
    JournalStatement insert(
        db_,
        "INSERT INTO services (trade_id, serial, trans_type, trace, date, return_code, status, card,"
        " payee, credit_card, telephone, amount, order_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, row.tradeId);
    insert.bind(2, row.serial);
    insert.bind(3, static_cast<int64_t>(row.transType));
    insert.bind(4, row.trace);
    insert.bind(5, row.date);
    insert.bind(6, row.returnCode);
    insert.bind(7, row.status);
    insert.bind(8, row.card);
    insert.bind(9, row.payee);
    insert.bind(10, row.creditCard);
    insert.bind(11, row.telephone);
    insert.bind(12, row.amount);
    insert.bind(13, row.order);
    return insert.run();
}

JournalRead<std::vector<HostJournal::ServiceRow>> HostJournal::serviceRows() const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kServiceColumns) + " ORDER BY id");
    return readRows("services", select, serviceRow);
}

// The serial and trace may fit several rows, as traces can repeat in another batch; the newest row
// is the one changed. setServiceOrder instead goes by the trade id.
bool HostJournal::setServiceStatus(const std::string& serial, int64_t trace, const std::string& status) {
    return updateLatestServiceRow("status", serial, trace, status);
}

bool HostJournal::setServiceOrder(int64_t tradeId, const std::string& order) {
    std::lock_guard lock(mutex_);
    JournalStatement update(db_, "UPDATE services SET order_no = ? WHERE trade_id = ?");
    update.bind(1, order);
    update.bind(2, tradeId);
    return update.run() && update.changes() == 1;
}

// One statement finds the row and changes it, so no other program's SQL can come between; a
// row that took no change (gone, or held by a trigger) is a failure, not a write.
bool HostJournal::updateLatestServiceRow(const char* column, const std::string& serial, int64_t trace,
                                         const std::string& value) {
    std::lock_guard lock(mutex_);
    // SQL parameters cannot stand for a column name, so `column` is joined into the text and must
    // be a constant from the code, as "status" is.
    JournalStatement update(db_, std::string("UPDATE services SET ") + column +
                                     " = ? WHERE id = (SELECT id FROM services WHERE serial = ? AND trace = ?"
                                     " ORDER BY id DESC LIMIT 1)");
    update.bind(1, value);
    update.bind(2, serial);
    update.bind(3, trace);
    return update.run() && update.changes() == 1;
}

// Books movements without a new trade, for changes to trades and service rows that exist already.
// If one of them is missing, its update changes no row, and the movements before it are rolled
// back as well.
bool HostJournal::book(const std::vector<Movement>& movements, const std::vector<Trade>& changed,
                       const std::vector<ServiceRow>& services) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        for (const auto& movement : movements) {
            if (insertMovement(movement) == 0) return false;
            if (pointHook_) pointHook_("inside-booking", movement.transType);
        }
        for (const auto& other : changed)
            if (!writeTrade(other)) return false;
        for (const auto& service : services)
            if (!writeServiceRow(service)) return false;
        return true;
    });
}

// Called with mutex_ held, inside a transaction.
bool HostJournal::writeServiceRow(const ServiceRow& row) {
    // Unlike setServiceOrder, this accepts a change to more than one row; a trade without any
    // service row counts as a failure.
    JournalStatement update(db_, "UPDATE services SET status = ?, order_no = ? WHERE trade_id = ?");
    update.bind(1, row.status);
    update.bind(2, row.order);
    update.bind(3, row.tradeId);
    return update.run() && update.changes() > 0;
}

bool HostJournal::noteReversalAhead(const std::string& serial, const std::string& batch, int64_t trace,
                                    int64_t messageId) {
    std::lock_guard lock(mutex_);
    return AheadNotes::note(db_, AheadNotes::Kind::Reversal, serial, batch, trace, messageId);
}

HostJournal::Ahead HostJournal::reversedAhead(const std::string& serial, const std::string& batch,
                                              int64_t trace) const {
    std::lock_guard lock(mutex_);
    // The hook is called by hand here because the lookup goes through AheadNotes and not through
    // readFirst. Both points lie inside the lock, as in the other reads.
    reachRead("reading-", "reversal-ahead");
    const Ahead ahead = AheadNotes::find(db_, AheadNotes::Kind::Reversal, serial, batch, trace);
    reachRead("read-", "reversal-ahead");
    return ahead;
}

JournalRead<std::optional<int64_t>> HostJournal::reversalAheadOf(const std::string& serial, const std::string& batch,
                                                                 int64_t trace) const {
    std::lock_guard lock(mutex_);
    reachRead("reading-", "reversal-ahead");
    auto note = AheadNotes::messageOf(db_, AheadNotes::Kind::Reversal, serial, batch, trace);
    reachRead("read-", "reversal-ahead");
    return note;
}

// A block covers the traces above `before` up to and including `last`: 100 and 150 stand for 101
// to 150. `follows` is the id of the block it continues, which blockLeadsTo walks along.
bool HostJournal::noteTraceBlock(const std::string& serial, int64_t before, int64_t last, int64_t follows) {
    std::lock_guard lock(mutex_);
    JournalStatement insert(db_,
                            "INSERT INTO trace_blocks (serial, opens_after, last_trace, follows) VALUES (?, ?, ?, ?)");
    insert.bind(1, serial);
    insert.bind(2, before);
    insert.bind(3, last);
    insert.bind(4, follows);
    return insert.run();
}

JournalRead<std::optional<int64_t>> HostJournal::traceBlockEndingAt(const std::string& serial, int64_t last) const {
    std::lock_guard lock(mutex_);
    // The test on opens_after leaves out a block that covers no trace at all, such as one from 150
    // to 150. Of several blocks with the same end, the newest is taken.
    JournalStatement select(db_,
                            "SELECT id FROM trace_blocks WHERE serial = ? AND last_trace = ?2 AND opens_after < ?2"
                            " ORDER BY id DESC LIMIT 1");
    select.bind(1, serial);
    select.bind(2, last);
    return readFirst("trace-block-end", select, [](const JournalStatement& row) { return row.integer(0); });
}

// A block follows only an earlier one, so the walk back ends.
JournalRead<bool> HostJournal::blockLeadsTo(int64_t earlier, int64_t later) const {
    std::lock_guard lock(mutex_);
    // Starts at `later` and steps to the block each one follows. If 8 follows 5 and 5 follows 3,
    // the walk from 8 collects 8, 5 and 3, so 3 leads to 8, while 8 does not lead to 3. An
    // existing block also leads to itself, since the walk's first row is its start.
    JournalStatement select(db_,
                            "WITH RECURSIVE line(id, follows) AS (SELECT id, follows FROM trace_blocks WHERE id = ?2"
                            " UNION SELECT b.id, b.follows FROM trace_blocks b JOIN line l ON b.id = l.follows"
                            " AND b.id < l.id) SELECT 1 FROM line WHERE id = ?1 LIMIT 1");
    select.bind(1, earlier);
    select.bind(2, later);
    const auto found = readFirst("block-line", select, [](const JournalStatement&) { return true; });
    if (found.failed()) return JournalRead<bool>::failure();
    return found->has_value();
}

JournalRead<std::optional<int64_t>> HostJournal::traceBlockOf(const std::string& serial, int64_t trace) const {
    std::lock_guard lock(mutex_);
    // The lower bound is open and the upper closed, so a trace of 100 belongs to the block that
    // ends at 100 and not to the one opening after it. Where blocks overlap, the newest wins.
    JournalStatement select(db_,
                            "SELECT id FROM trace_blocks WHERE serial = ? AND opens_after < ?2 AND last_trace >= ?2"
                            " ORDER BY id DESC LIMIT 1");
    select.bind(1, serial);
    select.bind(2, trace);
    return readFirst("trace-block", select, [](const JournalStatement& row) { return row.integer(0); });
}

bool HostJournal::noteQueryMissed(const std::string& serial, const std::string& batch, int64_t trace,
                                  int64_t messageId) {
    std::lock_guard lock(mutex_);
    return AheadNotes::note(db_, AheadNotes::Kind::MissedQuery, serial, batch, trace, messageId);
}

HostJournal::Ahead HostJournal::queryMissed(const std::string& serial, const std::string& batch, int64_t trace) const {
    std::lock_guard lock(mutex_);
    reachRead("reading-", "query-missed");
    const Ahead ahead = AheadNotes::find(db_, AheadNotes::Kind::MissedQuery, serial, batch, trace);
    reachRead("read-", "query-missed");
    return ahead;
}

// The query names no order, so callers must not rely on the sequence of the movements.
JournalRead<std::vector<HostJournal::Movement>> HostJournal::movementsOfMessage(int64_t messageId) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kMovementColumns) + " WHERE message_id = ?");
    select.bind(1, messageId);
    return readRows("movements-of-message", select, movementRow);
}

// Trace and batch can only rise through this call, and batch_day stays as it was. The batches are
// compared as text, which matches their numeric order only at equal width: "000010" is above
// "000009", but "10" would be below "9".
bool HostJournal::noteTerminal(const std::string& serial, int64_t trace, const std::string& batch) {
    std::lock_guard lock(mutex_);
    // Batches only grow (six digits): a request noted while a sign-in opens a new batch must not
    // put the old one back.
    JournalStatement upsert(db_,
                            "INSERT INTO terminal_state (serial, trace, batch) VALUES (?, ?, ?) ON CONFLICT(serial)"
                            " DO UPDATE SET trace = MAX(trace, excluded.trace), batch = MAX(batch, excluded.batch)");
    upsert.bind(1, serial);
    upsert.bind(2, trace);
    upsert.bind(3, batch);
    return upsert.run();
}

// Sets the batch outright, where noteTerminal keeps the higher one. The trace 0 is used only for a
// terminal without a row yet; an existing row keeps its trace.
bool HostJournal::noteBatch(const std::string& serial, const std::string& batch, const std::string& day) {
    std::lock_guard lock(mutex_);
    JournalStatement upsert(
        db_,
        "INSERT INTO terminal_state (serial, trace, batch, batch_day) VALUES (?, 0, ?, ?)"
        " ON CONFLICT(serial) DO UPDATE SET batch = excluded.batch, batch_day = excluded.batch_day");
    upsert.bind(1, serial);
    upsert.bind(2, batch);
    upsert.bind(3, day);
    return upsert.run();
}

JournalRead<std::vector<HostJournal::TerminalState>> HostJournal::terminalStates() const {
    std::lock_guard lock(mutex_);
    // Joins three sources so that a trace survives even if its terminal_state row was not updated:
    // with 12 there, 15 in trades and 14 in incoming trade messages, the result is 15. The other
    // two sources give '' for batch and day, which sorts below any real text, so MAX picks the
    // values of terminal_state. A terminal known only from trades or messages comes out with both
    // empty.
    JournalStatement select(
        db_,
        "SELECT serial, MAX(trace), MAX(batch), MAX(batch_day) FROM (SELECT serial, trace, batch, batch_day"
        " FROM terminal_state UNION ALL SELECT serial, MAX(trace), '', '' FROM trades GROUP BY serial"
        " UNION ALL SELECT serial, MAX(trace), '', '' FROM messages WHERE direction = 'in'"
        " AND port = 'trade' AND trace > 0 GROUP BY serial) GROUP BY serial");
    return readRows("terminals", select, [](const JournalStatement& row) {
        return TerminalState{row.string(0), row.integer(1), row.string(2), row.string(3)};
    });
}

bool HostJournal::noteKeys(const TerminalKeys& keys, KeyPart part) {
    std::lock_guard lock(mutex_);
    // The part decides which columns an existing row gives up: new work keys leave the master key
    // as it is, and a new master key leaves the work keys. A terminal's first row takes every key
    // in `keys`, whatever the part.
    const char* changed = part == KeyPart::Master ? "master = excluded.master"
                          : part == KeyPart::Work ? "track = excluded.track, pin = excluded.pin, mac = excluded.mac"
                                                  : "master = excluded.master, track = excluded.track,"
                                                    " pin = excluded.pin, mac = excluded.mac";
    JournalStatement upsert(db_, std::string("INSERT INTO terminal_keys (serial, master, track, pin, mac)"
                                             " VALUES (?, ?, ?, ?, ?) ON CONFLICT (serial) DO UPDATE SET ") +
                                     changed);
    upsert.bind(1, keys.serial);
    upsert.bind(2, keys.masterKey);
    upsert.bind(3, keys.trackKey);
    upsert.bind(4, keys.pinKey);
    upsert.bind(5, keys.macKey);
    return upsert.run();
}

JournalRead<std::vector<HostJournal::TerminalKeys>> HostJournal::terminalKeys() const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, "SELECT serial, master, track, pin, mac FROM terminal_keys");
    return readRows("keys", select, [](const JournalStatement& row) {
        return TerminalKeys{row.string(0), row.blob(1), row.blob(2), row.blob(3), row.blob(4)};
    });
}

void HostJournal::countRefusedMac() { countRefused("mac"); }

int64_t HostJournal::refusedMacCount() const { return refusedCount("mac"); }

void HostJournal::countRefusedFrame() { countRefused("frame"); }

int64_t HostJournal::refusedFrameCount() const { return refusedCount("frame"); }

// A count that could not be kept only undercounts what was refused anyway.
void HostJournal::countRefused(const char* kind) {
    std::lock_guard lock(mutex_);
    // The first refusal of a kind inserts 1 and later ones add to the stored count, in one
    // statement, so two programs cannot both add to the same old value.
    JournalStatement upsert(
        db_, "INSERT INTO refused (kind, count) VALUES (?, 1) ON CONFLICT(kind) DO UPDATE SET count = count + 1");
    upsert.bind(1, std::string(kind));
    static_cast<void>(upsert.run());
}

int64_t HostJournal::refusedCount(const char* kind) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, "SELECT count FROM refused WHERE kind = ?");
    select.bind(1, std::string(kind));
    const auto count =
        shownOrNothing(readFirst("refused", select, [](const JournalStatement& row) { return row.integer(0); }));
    // Both a kind never refused and an unreadable journal end up as 0.
    return count.value_or(0);
}

// Taking the lock keeps the hook from being swapped while another method is calling it. An empty
// hook switches the points off.
void HostJournal::setPointHook(PointHook hook) {
    std::lock_guard lock(mutex_);
    pointHook_ = std::move(hook);
}

bool HostJournal::updateTrade(const Trade& trade) {
    std::lock_guard lock(mutex_);
    return writeTrade(trade);
}

// `where` is joined into the SQL and must be fixed text; outside values go in `values`, bound in
// order from 1. Numbers are bound as text too, which matches because SQLite converts text such as
// "42" to a number when it compares it with an integer column.
JournalRead<std::vector<HostJournal::Trade>> HostJournal::queryTrades(const char* what, const std::string& where,
                                                                      const std::vector<std::string>& values) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kTradeColumns) + where);
    for (size_t i = 0; i < values.size(); ++i) select.bind(static_cast<int>(i + 1), values[i]);
    return readRows(what, select, tradeRow);
}

JournalRead<std::optional<HostJournal::Trade>> HostJournal::firstTrade(const char* what, const std::string& where,
                                                                       const std::vector<std::string>& values) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kTradeColumns) + where + " LIMIT 1");
    for (size_t i = 0; i < values.size(); ++i) select.bind(static_cast<int>(i + 1), values[i]);
    return readFirst(what, select, tradeRow);
}

JournalRead<std::optional<HostJournal::Trade>> HostJournal::trade(int64_t id) const {
    return firstTrade("trade", " WHERE id = ?", {std::to_string(id)});
}

// Newest first: when a terminal's batch holds a trace more than once, as after a trade answered
// with "96" and sent again, the latest booking is returned.
JournalRead<std::optional<HostJournal::Trade>> HostJournal::lookUpTrade(const std::string& serial,
                                                                        const std::string& batch, int64_t trace) const {
    return firstTrade("trade-by-trace", " WHERE serial = ? AND batch = ? AND trace = ? ORDER BY id DESC",
                      {serial, batch, std::to_string(trace)});
}

JournalRead<std::optional<HostJournal::Trade>> HostJournal::lookUpTrade(const std::string& serial, int transType,
                                                                        int64_t trace,
                                                                        const std::string& reference) const {
    return firstTrade("trade-by-trace",
                      " WHERE serial = ? AND trans_type = ? AND trace = ? AND reference = ? ORDER BY id DESC",
                      {serial, std::to_string(transType), std::to_string(trace), reference});
}

std::optional<HostJournal::Trade> HostJournal::tradeByTrace(const std::string& serial, int64_t trace) const {
    return shownOrNothing(firstTrade("trade-by-trace", " WHERE serial = ? AND trace = ? ORDER BY id DESC",
                                     {serial, std::to_string(trace)}));
}

JournalRead<std::optional<HostJournal::Trade>> HostJournal::tradeByReference(const std::string& reference) const {
    return firstTrade("trade-by-reference", " WHERE reference = ? ORDER BY id DESC", {reference});
}

// Finds the first booking of an offline record for this card, passing over declined ones, so a
// record that was declined before does not count as booked.
JournalRead<std::optional<HostJournal::Trade>> HostJournal::offlineRecord(const std::string& card,
                                                                          const std::string& record) const {
    return firstTrade("offline-record",
                      " WHERE trans_type = 920 AND card = ? AND record = ? AND state <> ? ORDER BY id",
                      {card, record, std::to_string(static_cast<int>(TradeState::Declined))});
}

std::vector<HostJournal::Trade> HostJournal::trades() const {
    return shownOrNothing(queryTrades("trades", " ORDER BY id", {}));
}

bool HostJournal::addListedRecord(const ListedRecord& record, ListPlace place) {
    std::lock_guard lock(mutex_);
    // New places are made at the ends without touching other rows. With ranks 1 to 3, Head gives 0
    // and the other end gives 4; in an empty list they give -1 and 1. The rank inside `record` is
    // not read.
    const char* rank = place == ListPlace::Head
                           ? "(SELECT COALESCE(MIN(rank), 0) - 1 FROM listed_records WHERE operator = ?1)"
                           : "(SELECT COALESCE(MAX(rank), 0) + 1 FROM listed_records WHERE operator = ?1)";
    JournalStatement insert(db_, std::string("INSERT OR IGNORE INTO listed_records (operator, trans_no, day, rank, row)"
                                             " VALUES (?1, ?2, ?3, ") +
                                     rank + ", ?4)");
    insert.bind(1, record.operatorName);
    insert.bind(2, record.transNo);
    insert.bind(3, record.day);
    insert.bind(4, record.row);
    // OR IGNORE turns a breach of a uniqueness rule into a statement that succeeds and changes no
    // row, so the count of changes shows whether the record is new.
    return insert.run() && insert.changes() == 1;
}

JournalRead<std::vector<HostJournal::ListedRecord>> HostJournal::operatorRecords(
    const std::string& operatorName) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_,
                            "SELECT id, operator, trans_no, day, rank, row FROM listed_records WHERE operator = ?"
                            " ORDER BY rank, id");
    select.bind(1, operatorName);
    return readRows("listed-records", select, [](const JournalStatement& row) {
        return ListedRecord{row.integer(0), row.string(1), row.string(2), row.string(3), row.integer(4), row.string(5)};
    });
}

std::vector<HostJournal::ListedRecord> HostJournal::listedRecords(const std::string& operatorName) const {
    return shownOrNothing(operatorRecords(operatorName));
}

// Changes the day and the row text; the record keeps its operator, number and rank, and so its
// place in the list.
bool HostJournal::updateListedRecord(const ListedRecord& record) {
    std::lock_guard lock(mutex_);
    JournalStatement update(db_, "UPDATE listed_records SET day = ?, row = ? WHERE id = ?");
    update.bind(1, record.day);
    update.bind(2, record.row);
    update.bind(3, record.id);
    return update.run() && update.changes() == 1;
}

// Relies on trades being tagged in rising id order without gaps: with 1 to 3 tagged, 4 and later
// are returned, but tagging 5 before 4 would hide 4 from then on.
JournalRead<std::vector<HostJournal::Trade>> HostJournal::untaggedTrades() const {
    return queryTrades("untagged-trades",
                       " WHERE id > (SELECT COALESCE(MAX(trade_id), 0) FROM trade_operators) ORDER BY id", {});
}

bool HostJournal::tagTrades(const std::vector<TradeTag>& tags) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        // A trade tagged already (by another reader of the same journal) keeps its tag: the
        // day totals counted it once.
        JournalStatement insert(db_,
                                "INSERT OR IGNORE INTO trade_operators"
                                " (trade_id, operator, listed, booked_at, trans_type, amount, state)"
                                " SELECT id, ?, ?, booked_at, trans_type, amount, state FROM trades WHERE id = ?");
        // A failed insert rolls back the whole list, so no half-tagged run leaves a gap that
        // untaggedTrades would pass over.
        for (const auto& tag : tags) {
            insert.bind(1, tag.operatorName);
            insert.bind(2, static_cast<int64_t>(tag.listed ? 1 : 0));
            insert.bind(3, tag.tradeId);
            if (!insert.run()) return false;
        }
        return true;
    });
}

JournalRead<HostJournal::TradePage> HostJournal::operatorTrades(const std::string& operatorName,
                                                                const std::string& from, const std::string& to,
                                                                int64_t offset, int64_t limit) const {
    std::lock_guard lock(mutex_);
    const auto count = listedCount(operatorName, from, to);
    if (count.failed()) return JournalRead<TradePage>::failure();
    TradePage page;
    page.count = *count;
    // The total is still returned when the page is empty. The test on `limit` matters because
    // SQLite takes a negative LIMIT as no limit and would return the rest of the list.
    if (limit <= 0 || offset >= page.count) return page;
    // Bookings in the same second are ordered by trade id; without that second key, two pages
    // could repeat or miss a trade.
    JournalStatement select(db_, std::string(kTaggedTradeColumns) +
                                     " WHERE o.operator = ?1 AND o.listed = 1 AND o.booked_at BETWEEN ?2 AND ?3"
                                     " ORDER BY o.booked_at DESC, o.trade_id DESC LIMIT ?4 OFFSET ?5");
    select.bind(1, operatorName);
    select.bind(2, from);
    select.bind(3, to);
    select.bind(4, limit);
    select.bind(5, offset);
    auto trades = readRows("operator-trades", select, tradeRow);
    if (trades.failed()) return JournalRead<TradePage>::failure();
    page.trades = std::move(*trades);
    return page;
}

// Called with mutex_ held.
JournalRead<int64_t> HostJournal::listedCount(const std::string& operatorName, const std::string& from,
                                              const std::string& to) const {
    // Days wholly inside the window add their stored total, and only cut days are counted trade by
    // trade. For a window from noon of day 1 to noon of day 3, with 4 listed trades left on day 1,
    // a stored 20 on day 2 and 6 on day 3, the sum is 4 + 20 + 6 = 30. No matching day gives 0
    // through COALESCE.
    JournalStatement count(db_, std::string("SELECT COALESCE(SUM(CASE WHEN ") + kWholeDay +
                                    " THEN d.trades ELSE (SELECT COUNT(*) FROM trade_operators o WHERE " +
                                    kCutDayTrades + ") END), 0) FROM operator_days d WHERE " + kWindowDays);
    count.bind(1, operatorName);
    count.bind(2, from);
    count.bind(3, to);
    const auto counted = readFirst("listed-count", count, [](const JournalStatement& row) { return row.integer(0); });
    if (counted.failed() || !counted->has_value()) return JournalRead<int64_t>::failure();
    return **counted;
}

// Each day in the window falls in exactly one half of the UNION: stored totals per kind if it lies
// wholly inside, single trades if the window cuts it. UNION ALL is needed because two trades of
// the same kind, amount and second are equal rows that UNION would merge into one. On a cut day
// reversed trades are left out here though listedCount includes them, so the counts can differ.
// Kinds without trades have no row.
JournalRead<std::vector<HostJournal::KindTotal>> HostJournal::operatorTotals(const std::string& operatorName,
                                                                             const std::string& from,
                                                                             const std::string& to) const {
    std::lock_guard lock(mutex_);
    // The kinds' day totals of the days within the window, and the kept trades of the days it cuts.
    JournalStatement select(db_, std::string("SELECT trans_type, SUM(trades), SUM(amount), MAX(latest) FROM (") +
                                     "SELECT k.trans_type, k.trades, k.amount, k.latest FROM operator_days d"
                                     " JOIN operator_kind_days k ON k.operator = d.operator AND k.day = d.day WHERE " +
                                     kWindowDays + " AND " + kWholeDay + " AND k.trades > 0 UNION ALL" +
                                     " SELECT o.trans_type, 1, o.amount, o.booked_at FROM operator_days d" +
                                     " JOIN trade_operators o ON " + kCutDayTrades + " WHERE " + kWindowDays +
                                     " AND NOT " + kWholeDay + " AND o.state != ?4) GROUP BY trans_type");
    select.bind(1, operatorName);
    select.bind(2, from);
    select.bind(3, to);
    select.bind(4, static_cast<int64_t>(TradeState::Reversed));
    return readRows("operator-totals", select, [](const JournalStatement& row) {
        return KindTotal{static_cast<int>(row.integer(0)), row.integer(1), row.integer(2), row.string(3)};
    });
}

JournalRead<std::optional<HostJournal::ServiceRow>> HostJournal::serviceRowOf(int64_t tradeId) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, std::string(kServiceColumns) + " WHERE trade_id = ? ORDER BY id DESC LIMIT 1");
    select.bind(1, tradeId);
    return readFirst("service-of-trade", select, serviceRow);
}

JournalRead<std::optional<std::string>> HostJournal::operatorSecret(const std::string& operatorName) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(db_, "SELECT secret FROM operator_secrets WHERE operator = ?");
    select.bind(1, operatorName);
    return readFirst("operator-secret", select, [](const JournalStatement& row) { return row.string(0); });
}

bool HostJournal::setOperatorSecret(const std::string& operatorName, const std::string& secret) {
    std::lock_guard lock(mutex_);
    JournalStatement upsert(db_,
                            "INSERT INTO operator_secrets (operator, secret) VALUES (?, ?)"
                            " ON CONFLICT (operator) DO UPDATE SET secret = excluded.secret");
    upsert.bind(1, operatorName);
    upsert.bind(2, secret);
    return upsert.run();
}

// Adds a row for each call, even for a trace that has one already; signature() then shows the
// newest.
int64_t HostJournal::addSignature(const Signature& signature) {
    std::lock_guard lock(mutex_);
    JournalStatement insert(db_,
                            "INSERT INTO signatures (message_id, serial, trace, state, reason, width, height, ink,"
                            " png_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, signature.messageId);
    insert.bind(2, signature.serial);
    insert.bind(3, signature.trace);
    insert.bind(4, static_cast<int64_t>(signature.state));
    insert.bind(5, signature.reason);
    insert.bind(6, static_cast<int64_t>(signature.width));
    insert.bind(7, static_cast<int64_t>(signature.height));
    insert.bind(8, signature.ink);
    insert.bind(9, signature.pngPath);
    return insert.run() ? insert.lastInsertId() : 0;
}

// An unreadable journal gives nullopt, the same as a trace without a signature.
std::optional<HostJournal::Signature> HostJournal::signature(const std::string& serial, int64_t trace) const {
    std::lock_guard lock(mutex_);
    JournalStatement select(
        db_,
        "SELECT message_id, serial, trace, state, reason, width, height, ink, png_path FROM signatures"
        " WHERE serial = ? AND trace = ? ORDER BY id DESC LIMIT 1");
    select.bind(1, serial);
    select.bind(2, trace);
    return shownOrNothing(readFirst("signature", select, [](const JournalStatement& row) {
        return Signature{row.integer(0),
                         row.string(1),
                         row.integer(2),
                         static_cast<SignatureState>(row.integer(3)),
                         row.string(4),
                         static_cast<int>(row.integer(5)),
                         static_cast<int>(row.integer(6)),
                         row.blob(7),
                         row.string(8)};
    }));
}

}  // namespace sim
