#include "sim/host/HostJournal.h"

#include <sqlite3.h>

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
    "CREATE TABLE IF NOT EXISTS signatures (id INTEGER PRIMARY KEY, message_id INTEGER NOT NULL,"
    " serial TEXT NOT NULL, trace INTEGER NOT NULL, state INTEGER NOT NULL, reason TEXT NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, ink BLOB NOT NULL, png_path TEXT NOT NULL);";

constexpr const char* kTradeColumns =
    "SELECT id, message_id, serial, trans_type, trace, batch, reference, auth_code, card, amount, state,"
    " return_code, refunded, original_id, tc, record FROM trades";

constexpr const char* kMessageColumns = "SELECT id, port, direction, trans_type, serial, return_code, body FROM messages";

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
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    Statement insert(db_,
                     "INSERT INTO trades (message_id, serial, trans_type, trace, batch, reference, auth_code, card,"
                     " amount, state, return_code, refunded, original_id, tc, record)"
                     " VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, ?)");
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
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return 0;
    trade.id = sqlite3_last_insert_rowid(db_);
    // Reference numbers and authorisation codes are unique per journal; multiplying by a
    // number prime to the modulus keeps them unique while making them look like a host's.
    trade.reference = scrambled(trade.id, 7'777'777'777, 12);
    trade.authCode = scrambled(trade.id, 77'777, 6);
    Statement numbers(db_, "UPDATE trades SET reference = ?, auth_code = ? WHERE id = ?");
    if (!numbers.handle) return 0;
    numbers.bind(1, trade.reference);
    numbers.bind(2, trade.authCode);
    numbers.bind(3, trade.id);
    return sqlite3_step(numbers.handle) == SQLITE_DONE ? trade.id : 0;
}

bool HostJournal::updateTrade(const Trade& trade) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement update(db_, "UPDATE trades SET state = ?, refunded = ?, tc = ? WHERE id = ?");
    if (!update.handle) return false;
    update.bind(1, static_cast<int64_t>(trade.state));
    update.bind(2, trade.refunded);
    update.bind(3, trade.tc);
    update.bind(4, trade.id);
    return sqlite3_step(update.handle) == SQLITE_DONE;
}

std::vector<HostJournal::Trade> HostJournal::queryTrades(const std::string& where,
                                                         const std::vector<std::string>& values) const {
    std::lock_guard lock(mutex_);
    std::vector<Trade> rows;
    if (!db_) return rows;
    Statement select(db_, std::string(kTradeColumns) + where);
    if (!select.handle) return rows;
    for (size_t i = 0; i < values.size(); ++i) select.bind(static_cast<int>(i + 1), values[i]);
    while (sqlite3_step(select.handle) == SQLITE_ROW) rows.push_back(tradeRow(select));
    return rows;
}

std::optional<HostJournal::Trade> HostJournal::trade(int64_t id) const {
    auto rows = queryTrades(" WHERE id = ?", {std::to_string(id)});
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
}

std::optional<HostJournal::Trade> HostJournal::tradeByTrace(const std::string& serial, int64_t trace) const {
    auto rows = queryTrades(" WHERE serial = ? AND trace = ? ORDER BY id DESC LIMIT 1", {serial, std::to_string(trace)});
    return rows.empty() ? std::nullopt : std::optional<Trade>(rows.front());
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
