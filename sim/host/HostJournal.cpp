#include "sim/host/HostJournal.h"

#include <sqlite3.h>

namespace sim {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, port TEXT NOT NULL, direction TEXT NOT NULL,"
    " trans_type INTEGER NOT NULL, serial TEXT NOT NULL, return_code TEXT NOT NULL, body BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS movements (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL,"
    " card TEXT NOT NULL, amount INTEGER NOT NULL, trans_type INTEGER NOT NULL);";

constexpr const char* kMessageColumns = "SELECT id, port, direction, trans_type, serial, return_code, body FROM messages";

std::string text(sqlite3_stmt* statement, int column) {
    const auto* value = sqlite3_column_text(statement, column);
    return value ? reinterpret_cast<const char*>(value) : "";
}

// A prepared statement freed when it goes out of scope.
struct Statement {
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    sqlite3_stmt* handle = nullptr;
};

}  // namespace

HostJournal::HostJournal(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK || sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

HostJournal::~HostJournal() { sqlite3_close(db_); }

int64_t HostJournal::addMessage(const Message& message) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement insert(db_,
                     "INSERT INTO messages (port, direction, trans_type, serial, return_code, body) VALUES (?, ?, ?, ?, ?, ?)");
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
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

int64_t HostJournal::addMovement(const Movement& movement) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement insert(db_, "INSERT INTO movements (message_id, card, amount, trans_type) VALUES (?, ?, ?, ?)");
    if (!insert.handle) return 0;
    sqlite3_bind_int64(insert.handle, 1, movement.messageId);
    sqlite3_bind_text(insert.handle, 2, movement.card.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.handle, 3, movement.amount);
    sqlite3_bind_int(insert.handle, 4, movement.transType);
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(db_);
}

std::vector<HostJournal::Message> HostJournal::messages() const {
    return queryMessages(" ORDER BY id", std::nullopt, "");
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
        row.port = text(select.handle, 1);
        row.direction = text(select.handle, 2);
        row.transType = sqlite3_column_int(select.handle, 3);
        row.serial = text(select.handle, 4);
        row.returnCode = text(select.handle, 5);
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
                        text(select.handle, 2), sqlite3_column_int64(select.handle, 3), sqlite3_column_int(select.handle, 4)});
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

}  // namespace sim
