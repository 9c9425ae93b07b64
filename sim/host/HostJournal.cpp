#include "sim/host/HostJournal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Date.h"
#include "sim/host/AheadNotes.h"

namespace sim {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, port TEXT NOT NULL, direction TEXT NOT NULL,"
    " trans_type INTEGER NOT NULL, serial TEXT NOT NULL, return_code TEXT NOT NULL, body BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS movements (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL,"
    " card TEXT NOT NULL, amount INTEGER NOT NULL, trans_type INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS trades (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL, serial TEXT NOT NULL,"
    " trans_type INTEGER NOT NULL, trace INTEGER NOT NULL, batch TEXT NOT NULL, reference TEXT NOT NULL,"
    " auth_code TEXT NOT NULL, card TEXT NOT NULL, amount INTEGER NOT NULL, state INTEGER NOT NULL,"
    " return_code TEXT NOT NULL, refunded INTEGER NOT NULL, original_id INTEGER NOT NULL, tc TEXT NOT NULL,"
    " record TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS listed_records (id INTEGER PRIMARY KEY, operator TEXT NOT NULL,"
    " trans_no TEXT NOT NULL, day TEXT NOT NULL, rank INTEGER NOT NULL, row TEXT NOT NULL,"
    " UNIQUE (operator, trans_no));"
    "CREATE TABLE IF NOT EXISTS signatures (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL,"
    " serial TEXT NOT NULL, trace INTEGER NOT NULL, state INTEGER NOT NULL, reason TEXT NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, ink BLOB NOT NULL, png_path TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS terminal_state (serial TEXT PRIMARY KEY, trace INTEGER NOT NULL, batch TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS terminal_keys (serial TEXT PRIMARY KEY, master BLOB NOT NULL, track BLOB NOT NULL,"
    " pin BLOB NOT NULL, mac BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS refused (kind TEXT PRIMARY KEY, count INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS operator_secrets (operator TEXT PRIMARY KEY, secret TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS trade_operators (trade_id INTEGER PRIMARY KEY, operator TEXT NOT NULL,"
    " listed INTEGER NOT NULL, booked_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS operator_days (operator TEXT NOT NULL, day TEXT NOT NULL, first_booked TEXT NOT NULL,"
    " last_booked TEXT NOT NULL, trades INTEGER NOT NULL, PRIMARY KEY (operator, day)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS operator_kind_days (operator TEXT NOT NULL, day TEXT NOT NULL,"
    " trans_type INTEGER NOT NULL, trades INTEGER NOT NULL, amount INTEGER NOT NULL, latest TEXT NOT NULL,"
    " PRIMARY KEY (operator, day, trans_type)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS services (id INTEGER PRIMARY KEY, trade_id INTEGER NOT NULL, serial TEXT NOT NULL,"
    " trans_type INTEGER NOT NULL, trace INTEGER NOT NULL, date TEXT NOT NULL, return_code TEXT NOT NULL,"
    " status TEXT NOT NULL, card TEXT NOT NULL, payee TEXT NOT NULL, credit_card TEXT NOT NULL,"
    " telephone TEXT NOT NULL, amount INTEGER NOT NULL, order_no TEXT NOT NULL);";

// Each request keeps the trace it carried, so that a host started again restores a terminal's
// trace from every request it journaled, even one killed before its trace was noted. A journal
// written before gets the column, filled from the requests' own JSON where it reads as such and
// holds a trace in the phone's range.
constexpr const char* kRequestTraceMigration =
    "ALTER TABLE messages ADD COLUMN trace INTEGER NOT NULL DEFAULT 0;"
    "UPDATE messages SET trace = r.trace FROM (SELECT id, CAST(json_extract(text, '$.trace') AS INTEGER) AS trace"
    "  FROM (SELECT id, CAST(substr(body, 1, length(body) - 8) AS TEXT) AS text FROM messages"
    "   WHERE port = 'trade' AND direction = 'in' AND length(body) > 8) WHERE json_valid(text)) AS r"
    " WHERE messages.id = r.id AND r.trace BETWEEN 1 AND 2147483647;";
constexpr const char* kRequestTraceIndex =
    "CREATE INDEX IF NOT EXISTS messages_request_trace ON messages (serial, trace) WHERE direction = 'in';";

// A trade's state as the SQL below names it: a reversed trade counts in a window's count but
// not in its totals.
static_assert(static_cast<int>(HostJournal::TradeState::Reversed) == 4);

// The operator index carries each tagged trade's kind, amount and state, and day totals follow
// it, so that a window's count and totals are read from a row per day instead of a row per
// trade. A trade's day is the first ten characters of its booking time: the trades of a day
// lie together in booking-time order, so a window cuts at most two days (read through the
// index) and takes every other day it touches whole. operator_days holds, per operator and
// day, the listed trades' count and first and last booking time; operator_kind_days, per
// kind, the count, cents and latest booking time of those not reversed. Triggers keep both in
// step with every tagging and state change, in the statement that makes it, whichever program
// writes the journal.
constexpr const char* kDayTotalsSchema =
    "CREATE INDEX IF NOT EXISTS trade_operators_window ON trade_operators"
    " (operator, listed, booked_at, trade_id, trans_type, state, amount);"
    "CREATE TRIGGER IF NOT EXISTS trade_state_to_tag AFTER UPDATE OF state ON trades WHEN NEW.state != OLD.state"
    " BEGIN UPDATE trade_operators SET state = NEW.state WHERE trade_id = NEW.id; END;"
    "CREATE TRIGGER IF NOT EXISTS tag_counted AFTER INSERT ON trade_operators WHEN NEW.listed = 1 BEGIN"
    " INSERT INTO operator_days VALUES (NEW.operator, substr(NEW.booked_at, 1, 10), NEW.booked_at, NEW.booked_at, 1)"
    "  ON CONFLICT (operator, day) DO UPDATE SET first_booked = MIN(first_booked, excluded.first_booked),"
    "  last_booked = MAX(last_booked, excluded.last_booked), trades = trades + 1;"
    " INSERT INTO operator_kind_days SELECT NEW.operator, substr(NEW.booked_at, 1, 10), NEW.trans_type, 1, NEW.amount,"
    "  NEW.booked_at WHERE NEW.state != 4 ON CONFLICT (operator, day, trans_type) DO UPDATE SET trades = trades + 1,"
    "  amount = amount + excluded.amount, latest = MAX(latest, excluded.latest);"
    " END;"
    // A reversed trade leaves its kind's totals; when it was the latest, the latest is the one
    // before it that day (the scan stops at the first kept trade of its kind).
    "CREATE TRIGGER IF NOT EXISTS tag_reversed AFTER UPDATE OF state ON trade_operators"
    " WHEN NEW.listed = 1 AND OLD.state != 4 AND NEW.state = 4 BEGIN"
    " UPDATE operator_kind_days SET trades = trades - 1, amount = amount - NEW.amount,"
    "  latest = CASE WHEN latest != NEW.booked_at THEN latest ELSE COALESCE((SELECT o.booked_at FROM trade_operators o"
    "   WHERE o.operator = NEW.operator AND o.listed = 1"
    "   AND o.booked_at BETWEEN substr(NEW.booked_at, 1, 10) AND NEW.booked_at AND o.trans_type = NEW.trans_type"
    "   AND o.state != 4 ORDER BY o.booked_at DESC LIMIT 1), '') END"
    "  WHERE operator = NEW.operator AND day = substr(NEW.booked_at, 1, 10) AND trans_type = NEW.trans_type;"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS tag_restored AFTER UPDATE OF state ON trade_operators"
    " WHEN NEW.listed = 1 AND OLD.state = 4 AND NEW.state != 4 BEGIN"
    " INSERT INTO operator_kind_days VALUES (NEW.operator, substr(NEW.booked_at, 1, 10), NEW.trans_type, 1, NEW.amount,"
    "  NEW.booked_at) ON CONFLICT (operator, day, trans_type) DO UPDATE SET trades = trades + 1,"
    "  amount = amount + excluded.amount, latest = MAX(latest, excluded.latest);"
    " END;";

// An operator index written before it carried the trades' kinds, amounts and states gets them
// from the trades, and the day totals of what it tagged so far.
constexpr const char* kDayTotalsMigration =
    "ALTER TABLE trade_operators ADD COLUMN trans_type INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE trade_operators ADD COLUMN amount INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE trade_operators ADD COLUMN state INTEGER NOT NULL DEFAULT 0;"
    "UPDATE trade_operators SET trans_type = t.trans_type, amount = t.amount, state = t.state"
    " FROM trades t WHERE t.id = trade_operators.trade_id;"
    "DROP INDEX IF EXISTS trade_operators_listed;"
    "INSERT INTO operator_days SELECT operator, substr(booked_at, 1, 10), MIN(booked_at), MAX(booked_at), COUNT(*)"
    " FROM trade_operators WHERE listed = 1 GROUP BY operator, substr(booked_at, 1, 10);"
    "INSERT INTO operator_kind_days SELECT operator, substr(booked_at, 1, 10), trans_type, COUNT(*), SUM(amount),"
    " MAX(booked_at) FROM trade_operators WHERE listed = 1 AND state != 4"
    " GROUP BY operator, substr(booked_at, 1, 10), trans_type;";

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

constexpr const char* kTradeColumns =
    "SELECT id, message_id, serial, trans_type, trace, batch, reference, auth_code, card, amount, state,"
    " return_code, refunded, original_id, tc, record, booked_at FROM trades";

// The same columns, of the trades an operator's index rows name.
constexpr const char* kTaggedTradeColumns =
    "SELECT t.id, t.message_id, t.serial, t.trans_type, t.trace, t.batch, t.reference, t.auth_code, t.card, t.amount,"
    " t.state, t.return_code, t.refunded, t.original_id, t.tc, t.record, t.booked_at"
    " FROM trade_operators o JOIN trades t ON t.id = o.trade_id";

constexpr const char* kMessageColumns = "SELECT id, port, direction, trans_type, serial, return_code, body FROM messages";

// The member system program reads the file the payment host program writes: each waits a
// while for the other's lock instead of failing at once.
constexpr int kBusyMilliseconds = 5000;

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* value = sqlite3_column_text(statement, column);
    return value ? reinterpret_cast<const char*>(value) : "";
}

// A prepared statement freed when it goes out of scope.
struct Statement {
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    void bind(int index, const std::string& value) const {
        sqlite3_bind_text(handle, index, value.c_str(), -1, SQLITE_TRANSIENT);
    }
    void bind(int index, int64_t value) const { sqlite3_bind_int64(handle, index, value); }
    void bind(int index, const std::vector<uint8_t>& value) const {
        if (value.empty())
            sqlite3_bind_zeroblob(handle, index, 0);
        else
            sqlite3_bind_blob(handle, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    int64_t integer(int column) const { return sqlite3_column_int64(handle, column); }
    std::string string(int column) const { return columnText(handle, column); }
    std::vector<uint8_t> blob(int column) const {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(handle, column));
        return data ? std::vector<uint8_t>(data, data + sqlite3_column_bytes(handle, column)) : std::vector<uint8_t>{};
    }
    sqlite3_stmt* handle = nullptr;
};

HostJournal::Trade tradeRow(const Statement& row) {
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

// A number of `digits` decimal digits that differs for every trade id below 10^digits.
std::string scrambled(int64_t id, int64_t multiplier, int digits) {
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
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

}  // namespace

HostJournal::HostJournal(const std::string& path) {
    makePrivate(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK || sqlite3_busy_timeout(db_, kBusyMilliseconds) != SQLITE_OK ||
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !AheadNotes::createTables(db_) ||
        !addBookingTime() || !addDayTotals() || !addRequestTrace()) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool HostJournal::hasColumn(const char* table, const char* column) const {
    Statement columns(db_, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    if (!columns.handle) return false;
    columns.bind(1, std::string(table));
    columns.bind(2, std::string(column));
    return sqlite3_step(columns.handle) == SQLITE_ROW;
}

// A journal file written before trades kept their booking time gets the column; its older
// trades have none.
bool HostJournal::addBookingTime() {
    if (hasColumn("trades", "booked_at")) return true;
    return sqlite3_exec(db_, "ALTER TABLE trades ADD COLUMN booked_at TEXT NOT NULL DEFAULT ''", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

bool HostJournal::addRequestTrace() {
    return addColumnAndSchema("messages", "trace", kRequestTraceMigration, kRequestTraceIndex);
}

bool HostJournal::addDayTotals() {
    return addColumnAndSchema("trade_operators", "state", kDayTotalsMigration, kDayTotalsSchema);
}

// In one transaction, so that a journal another program opens at the same time is migrated
// once and wholly, and nothing that the schema's triggers count happens before they exist.
bool HostJournal::addColumnAndSchema(const char* table, const char* column, const char* migration,
                                     const char* schema) {
    return transaction([&] {
        if (!hasColumn(table, column) && sqlite3_exec(db_, migration, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        return sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    });
}

HostJournal::~HostJournal() { sqlite3_close(db_); }

void HostJournal::setBusyTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

int64_t HostJournal::addMessage(const Message& message, int64_t trace) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement insert(db_,
                     "INSERT INTO messages (port, direction, trans_type, serial, return_code, body, trace)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert.handle) return 0;
    sqlite3_bind_text(insert.handle, 1, message.port.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.handle, 2, message.direction.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert.handle, 3, message.transType);
    sqlite3_bind_text(insert.handle, 4, message.serial.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.handle, 5, message.returnCode.c_str(), -1, SQLITE_TRANSIENT);
    if (message.body.empty())
        sqlite3_bind_zeroblob(insert.handle, 6, 0);
    else
        sqlite3_bind_blob(insert.handle, 6, message.body.data(), static_cast<int>(message.body.size()), SQLITE_TRANSIENT);
    insert.bind(7, trace);
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

// The index covers only the frames anyone may send, so it costs nothing for the trades; each
// statement names its condition in full so that SQLite can use it.
void HostJournal::keepNewestOpenFrames(const std::string& port, int transType, const std::string& serial,
                                       size_t count) {
    constexpr const char* kOpenFrames = "(port = 'kms' OR trans_type = 900) AND port = ?1 AND trans_type = ?2 AND serial = ?3";
    std::lock_guard lock(mutex_);
    if (!db_ || sqlite3_exec(db_,
                             "CREATE INDEX IF NOT EXISTS messages_open_frames ON messages (port, trans_type, serial, id)"
                             " WHERE port = 'kms' OR trans_type = 900",
                             nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    Statement forget(db_, std::string("DELETE FROM messages WHERE ") + kOpenFrames + " AND id <= (SELECT id FROM messages WHERE " +
                              kOpenFrames + " ORDER BY id DESC LIMIT 1 OFFSET ?4)");
    if (!forget.handle) return;
    forget.bind(1, port);
    forget.bind(2, static_cast<int64_t>(transType));
    forget.bind(3, serial);
    forget.bind(4, static_cast<int64_t>(count));
    sqlite3_step(forget.handle);
}

int64_t HostJournal::addMovement(const Movement& movement) {
    std::lock_guard lock(mutex_);
    return insertMovement(movement);
}

std::vector<HostJournal::Message> HostJournal::messages() const {
    return queryMessages(" ORDER BY id", std::nullopt, "");
}

std::optional<HostJournal::Message> HostJournal::message(int64_t id) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Statement select(db_, std::string(kMessageColumns) + " WHERE id = ?");
    if (!select.handle) return std::nullopt;
    select.bind(1, id);
    if (sqlite3_step(select.handle) != SQLITE_ROW) return std::nullopt;
    Message row;
    row.id = select.integer(0);
    row.port = select.string(1);
    row.direction = select.string(2);
    row.transType = static_cast<int>(select.integer(3));
    row.serial = select.string(4);
    row.returnCode = select.string(5);
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select.handle, 6));
    if (bytes) row.body.assign(bytes, bytes + sqlite3_column_bytes(select.handle, 6));
    return row;
}

std::vector<HostJournal::Message> HostJournal::messagesOfType(int transType, const std::string& direction) const {
    return queryMessages(" WHERE trans_type = ? AND direction = ? ORDER BY id", transType, direction);
}

std::vector<HostJournal::Message> HostJournal::queryMessages(const char* sql, std::optional<int> transType,
                                                             const std::string& direction) const {
    std::lock_guard lock(mutex_);
    std::vector<Message> rows;
    if (!db_) return rows;
    Statement select(db_, std::string(kMessageColumns) + sql);
    if (!select.handle) return rows;
    if (transType) {
        sqlite3_bind_int(select.handle, 1, *transType);
        sqlite3_bind_text(select.handle, 2, direction.c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(select.handle) == SQLITE_ROW) {
        Message row;
        row.id = sqlite3_column_int64(select.handle, 0);
        row.port = columnText(select.handle, 1);
        row.direction = columnText(select.handle, 2);
        row.transType = sqlite3_column_int(select.handle, 3);
        row.serial = columnText(select.handle, 4);
        row.returnCode = columnText(select.handle, 5);
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select.handle, 6));
        if (blob) row.body.assign(blob, blob + sqlite3_column_bytes(select.handle, 6));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<HostJournal::Movement> HostJournal::movements() const {
    std::lock_guard lock(mutex_);
    std::vector<Movement> rows;
    if (!db_) return rows;
    Statement select(db_, "SELECT id, message_id, card, amount, trans_type FROM movements ORDER BY id");
    while (select.handle && sqlite3_step(select.handle) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(select.handle, 0), sqlite3_column_int64(select.handle, 1),
                        columnText(select.handle, 2), sqlite3_column_int64(select.handle, 3),
                        sqlite3_column_int(select.handle, 4)});
    }
    return rows;
}

int64_t HostJournal::netDebit(const std::string& card) const {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement select(db_, "SELECT COALESCE(SUM(amount), 0) FROM movements WHERE card = ?");
    if (!select.handle) return 0;
    sqlite3_bind_text(select.handle, 1, card.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(select.handle) == SQLITE_ROW ? sqlite3_column_int64(select.handle, 0) : 0;
}

std::vector<HostJournal::Movement> HostJournal::movementsOf(const std::string& card) const {
    std::vector<Movement> rows;
    for (Movement& movement : movements())
        if (movement.card == card) rows.push_back(std::move(movement));
    return rows;
}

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
    if (!db_) return 0;
    Statement insert(db_,
                     "INSERT INTO trades (message_id, serial, trans_type, trace, batch, reference, auth_code, card,"
                     " amount, state, return_code, refunded, original_id, tc, record, booked_at)"
                     " VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.handle) return 0;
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
    if (trade.bookedAt.empty()) trade.bookedAt = platform::Date::now().format("yyyy-MM-dd HH:mm:ss");
    insert.bind(14, trade.bookedAt);
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    const int64_t id = sqlite3_last_insert_rowid(db_);
    // Reference numbers and authorisation codes are unique per journal; multiplying by a
    // number prime to the modulus keeps them unique while making them look like a host's.
    const std::string reference = scrambled(id, 7'777'777'777, 12);
    const std::string authCode = scrambled(id, 77'777, 6);
    Statement numbers(db_, "UPDATE trades SET reference = ?, auth_code = ? WHERE id = ?");
    if (!numbers.handle) return 0;
    numbers.bind(1, reference);
    numbers.bind(2, authCode);
    numbers.bind(3, id);
    if (sqlite3_step(numbers.handle) != SQLITE_DONE) return 0;
    trade.id = id;
    trade.reference = reference;
    trade.authCode = authCode;
    return id;
}

int64_t HostJournal::insertMovement(const Movement& movement) {
    if (!db_) return 0;
    Statement insert(db_, "INSERT INTO movements (message_id, card, amount, trans_type) VALUES (?, ?, ?, ?)");
    if (!insert.handle) return 0;
    insert.bind(1, movement.messageId);
    insert.bind(2, movement.card);
    insert.bind(3, movement.amount);
    insert.bind(4, static_cast<int64_t>(movement.transType));
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

bool HostJournal::writeTrade(const Trade& trade) {
    if (!db_) return false;
    Statement update(db_, "UPDATE trades SET state = ?, refunded = ?, tc = ? WHERE id = ?");
    if (!update.handle) return false;
    update.bind(1, static_cast<int64_t>(trade.state));
    update.bind(2, trade.refunded);
    update.bind(3, trade.tc);
    update.bind(4, trade.id);
    // A trade that is not there was not changed.
    return sqlite3_step(update.handle) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Runs `work` (mutex_ held) between BEGIN and COMMIT; anything it fails rolls back.
bool HostJournal::transaction(const std::function<bool()>& work) {
    if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (!work()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool HostJournal::book(Trade& trade, const std::vector<Movement>& movements, const std::vector<Trade>& changed) {
    std::lock_guard lock(mutex_);
    Trade booked = trade;
    const bool done = transaction([&] {
        if (insertTrade(booked) == 0) return false;
        if (pointHook_) pointHook_("inside-booking", booked.transType);
        for (const auto& movement : movements)
            if (insertMovement(movement) == 0) return false;
        for (const auto& other : changed)
            if (!writeTrade(other)) return false;
        return true;
    });
    if (done) trade = booked;
    return done;
}

bool HostJournal::book(Trade& trade, const std::vector<Movement>& movements, ServiceRow& service) {
    std::lock_guard lock(mutex_);
    Trade booked = trade;
    ServiceRow row = service;
    const bool done = transaction([&] {
        if (insertTrade(booked) == 0) return false;
        if (pointHook_) pointHook_("inside-booking", booked.transType);
        for (const auto& movement : movements)
            if (insertMovement(movement) == 0) return false;
        row.tradeId = booked.id;
        return insertServiceRow(row);
    });
    if (done) {
        trade = booked;
        service = row;
    }
    return done;
}

// Called with mutex_ held, inside a transaction.
bool HostJournal::insertServiceRow(const ServiceRow& row) {
    Statement insert(db_,
                     "INSERT INTO services (trade_id, serial, trans_type, trace, date, return_code, status, card, payee,"
                     " credit_card, telephone, amount, order_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.handle) return false;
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
    return sqlite3_step(insert.handle) == SQLITE_DONE;
}

std::vector<HostJournal::ServiceRow> HostJournal::serviceRows() const {
    std::lock_guard lock(mutex_);
    std::vector<ServiceRow> rows;
    if (!db_) return rows;
    Statement select(db_,
                     "SELECT trade_id, serial, trans_type, trace, date, return_code, status, card, payee, credit_card,"
                     " telephone, amount, order_no FROM services ORDER BY id");
    while (select.handle && sqlite3_step(select.handle) == SQLITE_ROW) {
        rows.push_back({select.integer(0), select.string(1), static_cast<int>(select.integer(2)), select.integer(3),
                        select.string(4), select.string(5), select.string(6), select.string(7), select.string(8),
                        select.string(9), select.string(10), select.integer(11), select.string(12)});
    }
    return rows;
}

bool HostJournal::setServiceStatus(const std::string& serial, int64_t trace, const std::string& status) {
    return updateLatestServiceRow("status", serial, trace, status);
}

bool HostJournal::setServiceOrder(const std::string& serial, int64_t trace, const std::string& order) {
    return updateLatestServiceRow("order_no", serial, trace, order);
}

// One statement finds the row and changes it, so no other program's SQL can come between; a
// row that took no change (gone, or held by a trigger) is a failure, not a write.
bool HostJournal::updateLatestServiceRow(const char* column, const std::string& serial, int64_t trace,
                                         const std::string& value) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement update(db_, std::string("UPDATE services SET ") + column +
                              " = ? WHERE id = (SELECT id FROM services WHERE serial = ? AND trace = ?"
                              " ORDER BY id DESC LIMIT 1)");
    if (!update.handle) return false;
    update.bind(1, value);
    update.bind(2, serial);
    update.bind(3, trace);
    return sqlite3_step(update.handle) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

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
    Statement update(db_, "UPDATE services SET status = ?, order_no = ? WHERE trade_id = ?");
    if (!update.handle) return false;
    update.bind(1, row.status);
    update.bind(2, row.order);
    update.bind(3, row.tradeId);
    return sqlite3_step(update.handle) == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

bool HostJournal::noteReversalAhead(const std::string& serial, const std::string& batch, int64_t trace,
                                    int64_t messageId) {
    std::lock_guard lock(mutex_);
    return AheadNotes::note(db_, AheadNotes::Kind::Reversal, serial, batch, trace, messageId);
}

HostJournal::Ahead HostJournal::reversedAhead(const std::string& serial, const std::string& batch, int64_t trace) const {
    std::lock_guard lock(mutex_);
    return AheadNotes::find(db_, AheadNotes::Kind::Reversal, serial, batch, trace);
}

bool HostJournal::noteQueryMissed(const std::string& serial, const std::string& batch, int64_t trace,
                                  int64_t messageId) {
    std::lock_guard lock(mutex_);
    return AheadNotes::note(db_, AheadNotes::Kind::MissedQuery, serial, batch, trace, messageId);
}

HostJournal::Ahead HostJournal::queryMissed(const std::string& serial, const std::string& batch, int64_t trace) const {
    std::lock_guard lock(mutex_);
    return AheadNotes::find(db_, AheadNotes::Kind::MissedQuery, serial, batch, trace);
}

std::optional<std::vector<HostJournal::Movement>> HostJournal::movementsOfMessage(int64_t messageId) const {
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT id, message_id, card, amount, trans_type FROM movements WHERE message_id = ?");
    if (!db_ || !select.handle) return std::nullopt;
    select.bind(1, messageId);
    std::vector<Movement> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.handle)) == SQLITE_ROW)
        rows.push_back({select.integer(0), select.integer(1), select.string(2), select.integer(3),
                        static_cast<int>(select.integer(4))});
    return step == SQLITE_DONE ? std::optional(rows) : std::nullopt;
}

bool HostJournal::noteTerminal(const std::string& serial, int64_t trace, const std::string& batch) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement upsert(db_,
                     "INSERT INTO terminal_state (serial, trace, batch) VALUES (?, ?, ?) ON CONFLICT(serial) DO UPDATE"
                     " SET trace = MAX(trace, excluded.trace), batch = excluded.batch");
    if (!upsert.handle) return false;
    upsert.bind(1, serial);
    upsert.bind(2, trace);
    upsert.bind(3, batch);
    return sqlite3_step(upsert.handle) == SQLITE_DONE;
}

std::vector<HostJournal::TerminalState> HostJournal::terminalStates() const {
    std::lock_guard lock(mutex_);
    std::vector<TerminalState> states;
    if (!db_) return states;
    Statement select(db_,
                     "SELECT serial, MAX(trace), MAX(batch) FROM (SELECT serial, trace, batch FROM terminal_state"
                     " UNION ALL SELECT serial, MAX(trace), '' FROM trades GROUP BY serial"
                     " UNION ALL SELECT serial, MAX(trace), '' FROM messages WHERE direction = 'in' AND port = 'trade'"
                     " AND trace > 0 GROUP BY serial) GROUP BY serial");
    while (select.handle && sqlite3_step(select.handle) == SQLITE_ROW)
        states.push_back({select.string(0), select.integer(1), select.string(2)});
    return states;
}

void HostJournal::noteKeys(const TerminalKeys& keys) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    Statement upsert(db_,
                     "INSERT OR REPLACE INTO terminal_keys (serial, master, track, pin, mac) VALUES (?, ?, ?, ?, ?)");
    if (!upsert.handle) return;
    upsert.bind(1, keys.serial);
    upsert.bind(2, keys.masterKey);
    upsert.bind(3, keys.trackKey);
    upsert.bind(4, keys.pinKey);
    upsert.bind(5, keys.macKey);
    sqlite3_step(upsert.handle);
}

std::vector<HostJournal::TerminalKeys> HostJournal::terminalKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<TerminalKeys> rows;
    if (!db_) return rows;
    Statement select(db_, "SELECT serial, master, track, pin, mac FROM terminal_keys");
    while (select.handle && sqlite3_step(select.handle) == SQLITE_ROW)
        rows.push_back({select.string(0), select.blob(1), select.blob(2), select.blob(3), select.blob(4)});
    return rows;
}

void HostJournal::countRefusedMac() { countRefused("mac"); }

int64_t HostJournal::refusedMacCount() const { return refusedCount("mac"); }

void HostJournal::countRefusedFrame() { countRefused("frame"); }

int64_t HostJournal::refusedFrameCount() const { return refusedCount("frame"); }

void HostJournal::countRefused(const char* kind) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    Statement upsert(
        db_, "INSERT INTO refused (kind, count) VALUES (?, 1) ON CONFLICT(kind) DO UPDATE SET count = count + 1");
    if (!upsert.handle) return;
    upsert.bind(1, std::string(kind));
    sqlite3_step(upsert.handle);
}

int64_t HostJournal::refusedCount(const char* kind) const {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement select(db_, "SELECT count FROM refused WHERE kind = ?");
    if (!select.handle) return 0;
    select.bind(1, std::string(kind));
    return sqlite3_step(select.handle) == SQLITE_ROW ? select.integer(0) : 0;
}

void HostJournal::setPointHook(PointHook hook) {
    std::lock_guard lock(mutex_);
    pointHook_ = std::move(hook);
}

bool HostJournal::updateTrade(const Trade& trade) {
    std::lock_guard lock(mutex_);
    return writeTrade(trade);
}

// `failed`, when given, tells whether the rows could not all be read.
std::vector<HostJournal::Trade> HostJournal::queryTrades(const std::string& where,
                                                         const std::vector<std::string>& values, bool* failed) const {
    std::lock_guard lock(mutex_);
    std::vector<Trade> rows;
    if (failed) *failed = true;
    if (!db_) return rows;
    Statement select(db_, std::string(kTradeColumns) + where);
    if (!select.handle) return rows;
    for (size_t i = 0; i < values.size(); ++i) select.bind(static_cast<int>(i + 1), values[i]);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.handle)) == SQLITE_ROW) rows.push_back(tradeRow(select));
    if (failed) *failed = step != SQLITE_DONE;
    return rows;
}

std::optional<HostJournal::Trade> HostJournal::trade(int64_t id, bool* failed) const {
    {
        std::lock_guard lock(mutex_);
        if (pointHook_) pointHook_("reading-trade", 0);
    }
    auto rows = queryTrades(" WHERE id = ?", {std::to_string(id)}, failed);
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
}

std::optional<HostJournal::Trade> HostJournal::tradeByTrace(const std::string& serial, int64_t trace) const {
    auto rows = queryTrades(" WHERE serial = ? AND trace = ? ORDER BY id DESC LIMIT 1", {serial, std::to_string(trace)});
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
}

HostJournal::TradeLookup HostJournal::lookUpTrade(const std::string& serial, int64_t trace) const {
    TradeLookup found;
    auto rows = queryTrades(" WHERE serial = ? AND trace = ? ORDER BY id DESC LIMIT 1", {serial, std::to_string(trace)},
                            &found.failed);
    if (!rows.empty()) found.trade = rows.front();
    return found;
}

std::optional<HostJournal::Trade> HostJournal::tradeByReference(const std::string& reference) const {
    auto rows = queryTrades(" WHERE reference = ? ORDER BY id DESC LIMIT 1", {reference});
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
}

std::optional<HostJournal::Trade> HostJournal::offlineRecord(const std::string& card, const std::string& record) const {
    auto rows = queryTrades(" WHERE trans_type = 920 AND card = ? AND record = ? AND state <> ? ORDER BY id LIMIT 1",
                            {card, record, std::to_string(static_cast<int>(TradeState::Declined))});
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
}

std::vector<HostJournal::Trade> HostJournal::trades() const { return queryTrades(" ORDER BY id", {}); }

bool HostJournal::addListedRecord(const ListedRecord& record, ListPlace place) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    const char* rank = place == ListPlace::Head ? "(SELECT COALESCE(MIN(rank), 0) - 1 FROM listed_records WHERE operator = ?1)"
                                                : "(SELECT COALESCE(MAX(rank), 0) + 1 FROM listed_records WHERE operator = ?1)";
    Statement insert(db_, std::string("INSERT OR IGNORE INTO listed_records (operator, trans_no, day, rank, row)"
                                      " VALUES (?1, ?2, ?3, ") + rank + ", ?4)");
    if (!insert.handle) return false;
    insert.bind(1, record.operatorName);
    insert.bind(2, record.transNo);
    insert.bind(3, record.day);
    insert.bind(4, record.row);
    return sqlite3_step(insert.handle) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

std::vector<HostJournal::ListedRecord> HostJournal::listedRecords(const std::string& operatorName) const {
    std::lock_guard lock(mutex_);
    std::vector<ListedRecord> records;
    if (!db_) return records;
    Statement select(db_, "SELECT id, operator, trans_no, day, rank, row FROM listed_records WHERE operator = ?"
                          " ORDER BY rank, id");
    if (!select.handle) return records;
    select.bind(1, operatorName);
    while (sqlite3_step(select.handle) == SQLITE_ROW)
        records.push_back({select.integer(0), select.string(1), select.string(2), select.string(3), select.integer(4),
                           select.string(5)});
    return records;
}

bool HostJournal::updateListedRecord(const ListedRecord& record) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement update(db_, "UPDATE listed_records SET day = ?, row = ? WHERE id = ?");
    if (!update.handle) return false;
    update.bind(1, record.day);
    update.bind(2, record.row);
    update.bind(3, record.id);
    return sqlite3_step(update.handle) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

std::vector<HostJournal::Trade> HostJournal::untaggedTrades() const {
    return queryTrades(" WHERE id > (SELECT COALESCE(MAX(trade_id), 0) FROM trade_operators) ORDER BY id", {});
}

bool HostJournal::tagTrades(const std::vector<TradeTag>& tags) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        // A trade tagged already (by another reader of the same journal) keeps its tag: the
        // day totals counted it once.
        Statement insert(db_, "INSERT OR IGNORE INTO trade_operators"
                              " (trade_id, operator, listed, booked_at, trans_type, amount, state)"
                              " SELECT id, ?, ?, booked_at, trans_type, amount, state FROM trades WHERE id = ?");
        if (!insert.handle) return false;
        for (const auto& tag : tags) {
            sqlite3_reset(insert.handle);
            insert.bind(1, tag.operatorName);
            insert.bind(2, static_cast<int64_t>(tag.listed ? 1 : 0));
            insert.bind(3, tag.tradeId);
            if (sqlite3_step(insert.handle) != SQLITE_DONE) return false;
        }
        return true;
    });
}

HostJournal::TradePage HostJournal::operatorTrades(const std::string& operatorName, const std::string& from,
                                                   const std::string& to, int64_t offset, int64_t limit) const {
    std::lock_guard lock(mutex_);
    TradePage page;
    if (!db_) return page;
    page.count = listedCount(operatorName, from, to);
    if (limit <= 0 || offset >= page.count) return page;
    Statement select(db_, std::string(kTaggedTradeColumns) +
                              " WHERE o.operator = ?1 AND o.listed = 1 AND o.booked_at BETWEEN ?2 AND ?3"
                              " ORDER BY o.booked_at DESC, o.trade_id DESC LIMIT ?4 OFFSET ?5");
    if (!select.handle) return page;
    select.bind(1, operatorName);
    select.bind(2, from);
    select.bind(3, to);
    select.bind(4, limit);
    select.bind(5, offset);
    while (sqlite3_step(select.handle) == SQLITE_ROW) page.trades.push_back(tradeRow(select));
    return page;
}

// Called with mutex_ held.
int64_t HostJournal::listedCount(const std::string& operatorName, const std::string& from,
                                 const std::string& to) const {
    Statement count(db_, std::string("SELECT COALESCE(SUM(CASE WHEN ") + kWholeDay +
                             " THEN d.trades ELSE (SELECT COUNT(*) FROM trade_operators o WHERE " + kCutDayTrades +
                             ") END), 0) FROM operator_days d WHERE " + kWindowDays);
    if (!count.handle) return 0;
    count.bind(1, operatorName);
    count.bind(2, from);
    count.bind(3, to);
    return sqlite3_step(count.handle) == SQLITE_ROW ? count.integer(0) : 0;
}

std::vector<HostJournal::KindTotal> HostJournal::operatorTotals(const std::string& operatorName, const std::string& from,
                                                                const std::string& to) const {
    std::lock_guard lock(mutex_);
    std::vector<KindTotal> totals;
    if (!db_) return totals;
    // The kinds' day totals of the days within the window, and the kept trades of the days it cuts.
    Statement select(db_, std::string("SELECT trans_type, SUM(trades), SUM(amount), MAX(latest) FROM (") +
                              "SELECT k.trans_type, k.trades, k.amount, k.latest FROM operator_days d"
                              " JOIN operator_kind_days k ON k.operator = d.operator AND k.day = d.day WHERE " +
                              kWindowDays + " AND " + kWholeDay + " AND k.trades > 0 UNION ALL" +
                              " SELECT o.trans_type, 1, o.amount, o.booked_at FROM operator_days d" +
                              " JOIN trade_operators o ON " + kCutDayTrades + " WHERE " + kWindowDays + " AND NOT " +
                              kWholeDay + " AND o.state != ?4) GROUP BY trans_type");
    if (!select.handle) return totals;
    select.bind(1, operatorName);
    select.bind(2, from);
    select.bind(3, to);
    select.bind(4, static_cast<int64_t>(TradeState::Reversed));
    while (sqlite3_step(select.handle) == SQLITE_ROW)
        totals.push_back({static_cast<int>(select.integer(0)), select.integer(1), select.integer(2), select.string(3)});
    return totals;
}

std::optional<HostJournal::ServiceRow> HostJournal::serviceRowOf(int64_t tradeId, bool* failed) const {
    std::lock_guard lock(mutex_);
    if (failed) *failed = true;
    if (!db_) return std::nullopt;
    Statement select(db_,
                     "SELECT trade_id, serial, trans_type, trace, date, return_code, status, card, payee, credit_card,"
                     " telephone, amount, order_no FROM services WHERE trade_id = ? ORDER BY id DESC LIMIT 1");
    if (!select.handle) return std::nullopt;
    select.bind(1, tradeId);
    const int step = sqlite3_step(select.handle);
    if (failed) *failed = step != SQLITE_ROW && step != SQLITE_DONE;
    if (step != SQLITE_ROW) return std::nullopt;
    return ServiceRow{select.integer(0), select.string(1), static_cast<int>(select.integer(2)), select.integer(3),
                      select.string(4), select.string(5), select.string(6), select.string(7), select.string(8),
                      select.string(9), select.string(10), select.integer(11), select.string(12)};
}

std::optional<std::string> HostJournal::operatorSecret(const std::string& operatorName) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Statement select(db_, "SELECT secret FROM operator_secrets WHERE operator = ?");
    if (!select.handle) return std::nullopt;
    select.bind(1, operatorName);
    if (sqlite3_step(select.handle) != SQLITE_ROW) return std::nullopt;
    return select.string(0);
}

bool HostJournal::setOperatorSecret(const std::string& operatorName, const std::string& secret) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement upsert(db_, "INSERT INTO operator_secrets (operator, secret) VALUES (?, ?)"
                          " ON CONFLICT (operator) DO UPDATE SET secret = excluded.secret");
    if (!upsert.handle) return false;
    upsert.bind(1, operatorName);
    upsert.bind(2, secret);
    return sqlite3_step(upsert.handle) == SQLITE_DONE;
}

int64_t HostJournal::addSignature(const Signature& signature) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement insert(db_,
                     "INSERT INTO signatures (message_id, serial, trace, state, reason, width, height, ink, png_path)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.handle) return 0;
    insert.bind(1, signature.messageId);
    insert.bind(2, signature.serial);
    insert.bind(3, signature.trace);
    insert.bind(4, static_cast<int64_t>(signature.state));
    insert.bind(5, signature.reason);
    insert.bind(6, static_cast<int64_t>(signature.width));
    insert.bind(7, static_cast<int64_t>(signature.height));
    insert.bind(8, signature.ink);
    insert.bind(9, signature.pngPath);
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

std::optional<HostJournal::Signature> HostJournal::signature(const std::string& serial, int64_t trace) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Statement select(db_,
                     "SELECT message_id, serial, trace, state, reason, width, height, ink, png_path FROM signatures"
                     " WHERE serial = ? AND trace = ? ORDER BY id DESC LIMIT 1");
    if (!select.handle) return std::nullopt;
    select.bind(1, serial);
    select.bind(2, trace);
    if (sqlite3_step(select.handle) != SQLITE_ROW) return std::nullopt;
    Signature row;
    row.messageId = select.integer(0);
    row.serial = select.string(1);
    row.trace = select.integer(2);
    row.state = static_cast<SignatureState>(select.integer(3));
    row.reason = select.string(4);
    row.width = static_cast<int>(select.integer(5));
    row.height = static_cast<int>(select.integer(6));
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select.handle, 7));
    if (blob) row.ink.assign(blob, blob + sqlite3_column_bytes(select.handle, 7));
    row.pngPath = select.string(8);
    return row;
}

}  // namespace sim
