/*
 * Keeps one SQLite table per kind of note, both of the same shape, so a single insert and a single
 * select serve the two kinds with only the table name changing. What note writes is read back
 * through messageOf, and find merely reduces that answer to yes, no or unknown. createTables has
 * to succeed on the connection before the others can work.
 */
#include "sim/host/AheadNotes.h"

#include <sqlite3.h>

#include "sim/host/JournalStatement.h"

namespace sim {

namespace {

constexpr const char* kAheadSchema =
    "CREATE TABLE IF NOT EXISTS reversals_ahead (serial TEXT NOT NULL, batch TEXT NOT NULL, trace INTEGER NOT NULL,"
    " message_id INTEGER NOT NULL, PRIMARY KEY (serial, batch, trace));"
    "CREATE TABLE IF NOT EXISTS queries_missed (serial TEXT NOT NULL, batch TEXT NOT NULL, trace INTEGER NOT NULL,"
    " message_id INTEGER NOT NULL, PRIMARY KEY (serial, batch, trace));";

// A table name cannot be bound as a parameter, so it is joined into the SQL text; it comes from
// these two literals and not from a request.
const char* tableOf(AheadNotes::Kind kind) {
    return kind == AheadNotes::Kind::Reversal ? "reversals_ahead" : "queries_missed";
}

}  // namespace

bool AheadNotes::createTables(sqlite3* db) {
    return db && sqlite3_exec(db, kAheadSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool AheadNotes::note(sqlite3* db, Kind kind, const std::string& serial, const std::string& batch, int64_t trace,
                      int64_t messageId) {
    // The first note wins: ids 5 and then 9 for one trade leave 5 stored.
    JournalStatement insert(db, std::string("INSERT OR IGNORE INTO ") + tableOf(kind) +
                                    " (serial, batch, trace, message_id) VALUES (?, ?, ?, ?)");
    insert.bind(1, serial);
    insert.bind(2, batch);
    insert.bind(3, trace);
    insert.bind(4, messageId);
    return insert.run();
}

HostJournal::Ahead AheadNotes::find(sqlite3* db, Kind kind, const std::string& serial, const std::string& batch,
                                    int64_t trace) {
    const auto note = messageOf(db, kind, serial, batch, trace);
    // Answering No here would let a trade stand that the terminal had already given up.
    if (note.failed()) return HostJournal::Ahead::Unknown;
    return note->has_value() ? HostJournal::Ahead::Yes : HostJournal::Ahead::No;
}

JournalRead<std::optional<int64_t>> AheadNotes::messageOf(sqlite3* db, Kind kind, const std::string& serial,
                                                          const std::string& batch, int64_t trace) {
    JournalStatement select(
        db, std::string("SELECT message_id FROM ") + tableOf(kind) + " WHERE serial = ? AND batch = ? AND trace = ?");
    select.bind(1, serial);
    select.bind(2, batch);
    select.bind(3, trace);
    return select.firstRow([](const JournalStatement& row) { return row.integer(0); });
}

}  // namespace sim
