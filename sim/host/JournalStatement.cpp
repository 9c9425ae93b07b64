/*
 * Owns one SQLite statement from compile to finalize: bind fills it, and step alone advances it
 * for run and the header's row templates. When the SQL does not compile the handle stays null, so
 * binds do nothing and a step reports Failed. The column readers make no such check and belong
 * inside a row callback.
 */
#include "sim/host/JournalStatement.h"

#include <sqlite3.h>

namespace sim {

JournalStatement::JournalStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (db_ && sqlite3_prepare_v2(db_, sql.c_str(), -1, &handle_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
}

JournalStatement::~JournalStatement() { sqlite3_finalize(handle_); }

void JournalStatement::bind(int index, const std::string& value) {
    if (handle_) sqlite3_bind_text(handle_, index, value.c_str(), -1, SQLITE_TRANSIENT);
}

void JournalStatement::bind(int index, int64_t value) {
    if (handle_) sqlite3_bind_int64(handle_, index, value);
}

void JournalStatement::bind(int index, const platform::Bytes& value) {
    if (!handle_) return;
    // An empty vector may have a null data pointer, which sqlite3_bind_blob would store as NULL; a
    // zeroblob of length 0 keeps the value an empty blob.
    if (value.empty())
        sqlite3_bind_zeroblob(handle_, index, 0);
    else
        sqlite3_bind_blob(handle_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// A step after the end starts the statement again: each step is taken once per row, and a
// statement ended (or failed) is reset so that it may run again with its bindings.
JournalStatement::Step JournalStatement::step() {
    if (!handle_) return Step::Failed;
    const int result = sqlite3_step(handle_);
    if (result == SQLITE_ROW) return Step::Row;
    sqlite3_reset(handle_);
    return result == SQLITE_DONE ? Step::Done : Step::Failed;
}

bool JournalStatement::run() {
    const Step result = step();
    // A row means the SQL selects something, so run answers false; step leaves a statement on its
    // row, hence the reset here.
    if (result == Step::Row) sqlite3_reset(handle_);
    return result == Step::Done;
}

int JournalStatement::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

int64_t JournalStatement::lastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int64_t JournalStatement::integer(int column) const { return sqlite3_column_int64(handle_, column); }

std::string JournalStatement::string(int column) const {
    const auto* value = sqlite3_column_text(handle_, column);
    return value ? reinterpret_cast<const char*>(value) : "";
}

// SQLite returns a null pointer for NULL and for a zero-length blob alike, so both read as empty
// Bytes.
platform::Bytes JournalStatement::blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(handle_, column));
    return data ? platform::Bytes(data, data + sqlite3_column_bytes(handle_, column)) : platform::Bytes{};
}

}  // namespace sim
