#include "sim/host/JournalSchema.h"

#include <sqlite3.h>

#include <string>

#include "sim/host/AheadNotes.h"
#include "sim/host/HostJournal.h"
#include "sim/host/JournalStatement.h"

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
    "CREATE TABLE IF NOT EXISTS terminal_state (serial TEXT PRIMARY KEY, trace INTEGER NOT NULL, batch TEXT NOT NULL,"
    " batch_day TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS trace_blocks (id INTEGER PRIMARY KEY, serial TEXT NOT NULL,"
    " opens_after INTEGER NOT NULL, last_trace INTEGER NOT NULL, follows INTEGER NOT NULL DEFAULT 0);"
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
    " telephone TEXT NOT NULL, amount INTEGER NOT NULL, order_no TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS trades_trace ON trades (serial, trace);";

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

}  // namespace

bool JournalSchema::create(sqlite3* db) {
    if (!db || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !AheadNotes::createTables(db))
        return false;
    // A journal file written before trades kept their booking time gets the column; its older
    // trades have none.
    bool booked = false;
    if (!hasColumn(db, "trades", "booked_at", booked)) return false;
    if (!booked && sqlite3_exec(db, "ALTER TABLE trades ADD COLUMN booked_at TEXT NOT NULL DEFAULT ''", nullptr,
                                nullptr, nullptr) != SQLITE_OK)
        return false;
    // A journal written before batches moved keeps no day for them (the next sign-in notes one);
    // one written before a phone's blocks made a line keeps each block on its own.
    return addColumnAndSchema(db, "trade_operators", "state", kDayTotalsMigration, kDayTotalsSchema) &&
           addColumnAndSchema(db, "messages", "trace", kRequestTraceMigration, kRequestTraceIndex) &&
           addColumnAndSchema(db, "terminal_state", "batch_day",
                              "ALTER TABLE terminal_state ADD COLUMN batch_day TEXT NOT NULL DEFAULT ''", "") &&
           addColumnAndSchema(db, "trace_blocks", "follows",
                              "ALTER TABLE trace_blocks ADD COLUMN follows INTEGER NOT NULL DEFAULT 0", "");
}

bool JournalSchema::hasColumn(sqlite3* db, const char* table, const char* column, bool& has) {
    JournalStatement columns(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    columns.bind(1, std::string(table));
    columns.bind(2, std::string(column));
    const auto found = columns.firstRow([](const JournalStatement&) { return true; });
    if (found.failed()) return false;
    has = found->has_value();
    return true;
}

// In one transaction, so that a journal another program opens at the same time is migrated
// once and wholly, and nothing that the schema's triggers count happens before they exist.
bool JournalSchema::addColumnAndSchema(sqlite3* db, const char* table, const char* column, const char* migration,
                                       const char* schema) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool has = false;
    const bool done = hasColumn(db, table, column, has) &&
                      (has || sqlite3_exec(db, migration, nullptr, nullptr, nullptr) == SQLITE_OK) &&
                      sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
}

}  // namespace sim
