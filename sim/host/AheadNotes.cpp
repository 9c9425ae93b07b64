#include "sim/host/AheadNotes.h"

#include <sqlite3.h>

namespace sim {

namespace {

constexpr const char* kAheadSchema =
    "CREATE TABLE IF NOT EXISTS reversals_ahead (serial TEXT NOT NULL, batch TEXT NOT NULL, trace INTEGER NOT NULL,"
    " message_id INTEGER NOT NULL, PRIMARY KEY (serial, batch, trace));"
    "CREATE TABLE IF NOT EXISTS queries_missed (serial TEXT NOT NULL, batch TEXT NOT NULL, trace INTEGER NOT NULL,"
    " message_id INTEGER NOT NULL, PRIMARY KEY (serial, batch, trace));";

const char* tableOf(AheadNotes::Kind kind) {
    return kind == AheadNotes::Kind::Reversal ? "reversals_ahead" : "queries_missed";
}

// A prepared statement with the terminal, batch and trace bound, freed when it goes out of scope.
struct NoteStatement {
    NoteStatement(sqlite3* db, const std::string& sql, const std::string& serial, const std::string& batch,
                  int64_t trace) {
        if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) return;
        sqlite3_bind_text(handle, 1, serial.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(handle, 2, batch.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(handle, 3, trace);
    }
    ~NoteStatement() { sqlite3_finalize(handle); }
    NoteStatement(const NoteStatement&) = delete;
    NoteStatement& operator=(const NoteStatement&) = delete;
    sqlite3_stmt* handle = nullptr;
};

}  // namespace

bool AheadNotes::createTables(sqlite3* db) {
    return db && sqlite3_exec(db, kAheadSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool AheadNotes::note(sqlite3* db, Kind kind, const std::string& serial, const std::string& batch, int64_t trace,
                      int64_t messageId) {
    NoteStatement insert(db,
                         std::string("INSERT OR IGNORE INTO ") + tableOf(kind) +
                             " (serial, batch, trace, message_id) VALUES (?, ?, ?, ?)",
                         serial, batch, trace);
    if (!insert.handle) return false;
    sqlite3_bind_int64(insert.handle, 4, messageId);
    return sqlite3_step(insert.handle) == SQLITE_DONE;
}

HostJournal::Ahead AheadNotes::find(sqlite3* db, Kind kind, const std::string& serial, const std::string& batch,
                                    int64_t trace) {
    NoteStatement select(
        db, std::string("SELECT 1 FROM ") + tableOf(kind) + " WHERE serial = ? AND batch = ? AND trace = ?", serial,
        batch, trace);
    if (!select.handle) return HostJournal::Ahead::Unknown;
    switch (sqlite3_step(select.handle)) {
        case SQLITE_ROW: return HostJournal::Ahead::Yes;
        case SQLITE_DONE: return HostJournal::Ahead::No;
        default: return HostJournal::Ahead::Unknown;
    }
}

}  // namespace sim
