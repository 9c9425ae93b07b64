/*
 * Runs SQL on one SQLite connection and keeps prepared statements by their text, so that a
 * repeated one is not compiled again. Queries and updates first try a short path on an idle cached
 * statement; otherwise prepareAndBind prepares, binds and checks the argument count. A query then
 * hands its statement to a result set, while an update is stepped once and reset or finalised on
 * the spot. isExecutingStatement_ marks a run in progress and makes a nested one fail. Closing
 * ends statements and result sets first, because sqlite3_close refuses a connection with
 * unfinalised statements.
 */
#include "core/sqldb/SQLDatabase.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <variant>

#include "core/sqldb/SQLResultSet.h"
#include "core/sqldb/SQLStatement.h"
#include "platform/foundation/Paths.h"

namespace pos {

namespace {

constexpr const char* kErrorDomain = "SQLDatabase";

std::string describe(const void* object) {
    char text[48];
    std::snprintf(text, sizeof text, "<SQLDatabase: %p>", object);
    return text;
}

// For a name placed between single quotes in SQL: it's becomes it''s, so the quote does not end
// the literal early.
std::string doubledQuotes(const std::string& name) {
    std::string escaped;
    for (char c : name) {
        escaped += c;
        if (c == '\'') escaped += '\'';
    }
    return escaped;
}

// SQLite calls back through a plain C function pointer; the user data is the Function that
// makeFunctionNamed registered and openFunctions_ keeps alive.
void callFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* function = static_cast<SQLDatabase::Function*>(sqlite3_user_data(context));
    (*function)(context, count, values);
}

}  // namespace

platform::Logger& SQLDatabase::logger() {
    static platform::Logger logger("sqldb");
    return logger;
}

std::shared_ptr<SQLDatabase> SQLDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<SQLDatabase>(Private{}, std::move(path));
}

SQLDatabase::SQLDatabase(Private, std::optional<std::string> path) : databasePath_(std::move(path)) {
    // Checked in debug builds only: a SQLite compiled without its mutexes reports 0 here.
    assert(sqlite3_threadsafe() && "sqldb/SQLDatabase");
}

// close() returns false with db_ still set when SQLite refuses even after the leaked statements
// were dealt with; only then is the second way of closing needed.
SQLDatabase::~SQLDatabase() {
    if (!close() && db_) {
        // Something outside this object still uses the connection (a backup, a blob handle):
        // let SQLite close it when that ends instead of leaking it.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

std::string SQLDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

bool SQLDatabase::isSQLiteThreadSafe() { return sqlite3_threadsafe() != 0; }

std::string SQLDatabase::sqlitePath() const { return databasePath_ ? *databasePath_ : ":memory:"; }

// A path naming a file of its own: not in memory, not a temporary database, not a URI.
bool SQLDatabase::createsFile() const {
    // rfind from position 0 can match only at the very start, so "file:a.db" is a URI while
    // "/tmp/file:a.db" still counts as a file.
    return databasePath_ && !databasePath_->empty() && *databasePath_ != ":memory:" &&
           databasePath_->rfind("file:", 0) != 0;
}

bool SQLDatabase::open() {
    if (db_) return true;
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool SQLDatabase::openWithFlags(int flags) {
    if (db_) return true;  // never lose the connection in hand
    // SQLite makes a new file readable by everyone the umask lets in, and gives its journal
    // and WAL files the database file's mode: a database made here starts private.
    // A file that cannot be made here (no such folder...) is left to SQLite to report.
    if ((flags & SQLITE_OPEN_CREATE) && createsFile() && !platform::Paths::ensurePrivateFile(*databasePath_))
        logger().log("the database file could not be made private beforehand");
    // SQLite usually hands back a connection even when opening fails, so the handle is closed on
    // that path too; closing a null handle does nothing. db_ is set only on success, which keeps a
    // non-null db_ meaning an open connection.
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(sqlitePath().c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        logger().log("error opening!: %d", result);
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    // The timeout belongs to the connection, so one chosen before opening is applied here. Seconds
    // become whole milliseconds: 0.5 gives 500.
    if (busyTimeout_ > 0) sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout_ * 1000));
    return true;
}

// Returns true when nothing is open, so it can be called repeatedly. Cached statements and result
// sets go first even then, since they may outlive an earlier connection attempt.
bool SQLDatabase::close() {
    clearCachedStatements();
    closeOpenResultSets();
    if (!db_) return true;
    int result = sqlite3_close(db_);
    // SQLite answers busy while statements are unfinalised. A second attempt is worth making only
    // if the sweep really released some.
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
        bool foundLeaked = false;
        finaliseLeakedStatements(foundLeaked);
        if (foundLeaked) result = sqlite3_close(db_);
    }
    if (result != SQLITE_OK) {
        // The connection is still open: keep the handle so that it can be closed later.
        logger().log("error closing!: %d", result);
        return false;
    }
    db_ = nullptr;
    // Closing the connection rolls back whatever transaction was open, so the flag must not
    // survive into the next open().
    inTransaction_ = false;
    return true;
}

void SQLDatabase::finaliseLeakedStatements(bool& foundLeaked) {
    // Live wrappers are closed before the raw sweep below; finalising their handles behind their
    // backs would leave them pointing at freed statements.
    for (auto& weak : statements_) {
        if (auto statement = weak.lock(); statement && statement->statement()) {
            statement->close();
            foundLeaked = true;
        }
    }
    statements_.clear();
    // Asks for the first remaining statement each time, because the one just finalised can no
    // longer serve as a position in SQLite's list.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) {
        logger().log("Closing leaked statement");
        sqlite3_finalize(statement);
        foundLeaked = true;
    }
}

// A handle alone proves little, as SQLite opens files lazily. A query on the schema table makes it
// read the file, so an unreadable or foreign file shows up here.
bool SQLDatabase::goodConnection() {
    if (!db_) return false;
    auto resultSet = executeQuery("select name from sqlite_master where type='table'");
    if (!resultSet) return false;
    resultSet->close();
    return true;
}

bool SQLDatabase::reportNotOpen() const {
    logger().log("The SQLDatabase %s is not open.", describe(this).c_str());
    return false;
}

// Kept even while closed, because openWithFlags applies it to the connection it makes.
void SQLDatabase::setRetryTimeout(double seconds) {
    busyTimeout_ = seconds;
    if (db_) sqlite3_busy_timeout(db_, static_cast<int>(seconds * 1000));
}

int SQLDatabase::busyRetryTimeout() const {
    logger().log("%s:%d", "-[SQLDatabase busyRetryTimeout]", 184);
    logger().log("the SQLite wrapper: busyRetryTimeout no longer works, please use retryTimeout");
    return -1;
}

void SQLDatabase::setBusyRetryTimeout(int) {
    logger().log("%s:%d", "-[SQLDatabase setBusyRetryTimeout:]", 190);
    logger().log("the SQLite wrapper: setBusyRetryTimeout does nothing, please use setRetryTimeout:");
}

// Turning the cache on twice keeps the statements already held. Turning it off drops the map
// itself, and without a map the lookups and setCachedStatement do nothing.
void SQLDatabase::setShouldCacheStatements(bool value) {
    shouldCacheStatements_ = value;
    if (value && !cachedStatements_) cachedStatements_.emplace();
    if (!value) {
        // The short path compares through this pointer before it looks at the map, so it must not
        // outlive the entries.
        lastCacheHit_ = nullptr;
        cachedStatements_.reset();
    }
}

// Empties the cache but leaves it switched on. The statements are closed explicitly because others
// may share them, and dropping the cache's references would then not release the handles.
void SQLDatabase::clearCachedStatements() {
    if (!cachedStatements_) return;
    for (auto& [sql, statements] : *cachedStatements_) {
        for (auto& statement : statements) statement->close();
    }
    lastCacheHit_ = nullptr;
    cachedStatements_->clear();
}

bool SQLDatabase::hasOpenResultSets() const { return !openResultSets_.empty(); }

void SQLDatabase::closeOpenResultSets() {
    auto self = weak_from_this().lock();  // a result set may hold the last reference to this
    // Works on a list taken out of the member, so that nothing which happens while a set closes
    // can disturb this loop.
    const std::vector<SQLResultSet*> openSets = std::move(openResultSets_);
    openResultSets_.clear();
    for (SQLResultSet* resultSet : openSets) {
        // Detached first, so that it does not come back to the list while it closes.
        resultSet->setParentDB(nullptr);
        resultSet->close();
    }
}

// The order of the list has no meaning, so the last entry fills the gap instead of shifting the
// rest. A set that is not listed is ignored.
void SQLDatabase::forgetResultSet(SQLResultSet* resultSet) {
    auto found = std::find(openResultSets_.begin(), openResultSets_.end(), resultSet);
    if (found == openResultSets_.end()) return;
    *found = openResultSets_.back();
    openResultSets_.pop_back();
}

bool SQLDatabase::setKey(const std::string& key) { return setKeyWithData(platform::bytesFromString(key)); }
bool SQLDatabase::setKeyWithData(const platform::Bytes&) { return false; }
bool SQLDatabase::rekey(const std::string& key) { return rekeyWithData(platform::bytesFromString(key)); }
bool SQLDatabase::rekeyWithData(const platform::Bytes&) { return false; }

// --- statement cache ---

// Inline where it is used: the repeated run of one statement answers from the last hit
// after one comparison of its text.
[[gnu::always_inline]] inline const std::shared_ptr<SQLStatement>* SQLDatabase::cachedStatementForQuery(
    std::string_view sql) {
    // Remembers the entry of the latest successful lookup. Sizes are compared first, so memcmp
    // runs only on texts of equal length.
    StatementCache::value_type* entry = lastCacheHit_;
    // Equality only, not the three-way compare that != goes through.
    if (!entry || entry->first.size() != sql.size() || std::memcmp(entry->first.data(), sql.data(), sql.size()) != 0) {
        entry = findCacheEntry(sql);
        if (!entry) return nullptr;
    }
    // One text can own several statements, because the same query may be opened again while an
    // earlier run is still being read. The first one that is idle and still has a handle is taken.
    // The returned pointer leads into the cache and is valid only until that entry changes.
    for (const auto& statement : entry->second) {
        if (!statement->inUse() && statement->statement()) return &statement;
    }
    return nullptr;
}

// Out of line, so that the inline lookup above stays small enough to inline.
[[gnu::noinline]] SQLDatabase::StatementCache::value_type* SQLDatabase::findCacheEntry(std::string_view sql) {
    if (!cachedStatements_) return nullptr;
    auto found = cachedStatements_->find(sql);
    if (found == cachedStatements_->end()) return nullptr;
    // Misses leave the previous hit in place, so one unknown query does not spoil the shortcut for
    // a repeated one.
    return lastCacheHit_ = &*found;
}

void SQLDatabase::setCachedStatement(const std::shared_ptr<SQLStatement>& statement, std::string_view sql) {
    if (!cachedStatements_) return;
    if (statement->query() != sql) statement->setQuery(std::string(sql));
    // Looks up by view first, so a key string is built only for a text that is new to the cache.
    auto found = cachedStatements_->find(sql);
    if (found == cachedStatements_->end()) found = cachedStatements_->try_emplace(std::string(sql)).first;
    auto& statements = found->second;
    // The same statement listed twice would be offered twice, so a repeated call adds nothing.
    if (std::find(statements.begin(), statements.end(), statement) == statements.end())
        statements.push_back(statement);
}

void SQLDatabase::forgetCachedStatement(const std::shared_ptr<SQLStatement>& statement, std::string_view sql) {
    if (!cachedStatements_) return;
    auto found = cachedStatements_->find(sql);
    if (found == cachedStatements_->end()) return;
    std::erase(found->second, statement);
    // An entry without statements is removed, and the remembered hit is cleared before that
    // because it may point at this very entry.
    if (found->second.empty()) {
        lastCacheHit_ = nullptr;
        cachedStatements_->erase(found);
    }
}

// Holds weak references only, so tracking never keeps a statement alive. Expired ones are dropped
// on each call, which stops the list from growing with every query run.
void SQLDatabase::trackStatement(const std::shared_ptr<SQLStatement>& statement) {
    std::erase_if(statements_, [](const auto& weak) { return weak.expired(); });
    statements_.push_back(statement);
}

// --- binding ---

void SQLDatabase::bindObject(const SQLValue& value, int position, sqlite3_stmt* statement) {
    // Text and blobs are copied by SQLite: a query's arguments are gone before its rows are read.
    std::visit(
        [&](const auto& stored) {
            using Kind = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<Kind, std::monostate>) {
                sqlite3_bind_null(statement, position);
            } else if constexpr (std::is_same_v<Kind, platform::Bytes>) {
                // A null data pointer would make SQLite bind NULL, and an empty vector may have
                // one. The zero-length blob keeps empty data distinct from no data.
                if (stored.empty())
                    sqlite3_bind_zeroblob(statement, position, 0);
                else
                    sqlite3_bind_blob64(statement, position, stored.data(), stored.size(), SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<Kind, platform::Date>) {
                bindDate(stored, position, statement);
            } else if constexpr (std::is_same_v<Kind, bool> || std::is_same_v<Kind, int32_t>) {
                // SQLite has no boolean type, so true is stored as 1 and false as 0.
                sqlite3_bind_int(statement, position, static_cast<int>(stored));
            } else if constexpr (std::is_floating_point_v<Kind>) {
                sqlite3_bind_double(statement, position, value.doubleValue());
            } else if constexpr (std::is_same_v<Kind, std::string>) {
                // An empty string still has a non-null data pointer, so it is bound as an empty
                // text and not as NULL.
                sqlite3_bind_text64(statement, position, stored.data(), stored.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                sqlite3_bind_int64(statement, position, value.int64Value());
            }
        },
        value.storage());
}

// With a date format the column receives text, without one the seconds since 1970 as a real
// number. Changing the format on an existing database therefore mixes two representations in one
// column.
void SQLDatabase::bindDate(const platform::Date& date, int position, sqlite3_stmt* statement) {
    if (dateFormat_) {
        const std::string text = stringFromDate(date);
        sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        sqlite3_bind_double(statement, position, date.timeIntervalSince1970());
    }
}

void SQLDatabase::traceArgument(const SQLValue& value) const {
    // Blobs are traced by size only, which keeps their contents out of the log.
    if (const auto* data = value.dataValue())
        logger().log("data: %ld bytes", static_cast<long>(data->size()));
    else
        logger().log("obj: %s", value.description().c_str());
}

// Returns how many were bound. With three parameters, two arguments give 2, which prepareAndBind
// rejects, while five give 3 and the last two are ignored.
int SQLDatabase::bindPositional(const SQLStatement& prepared, ArgumentView arguments) {
    sqlite3_stmt* statement = prepared.statement();
    const size_t count = std::min(static_cast<size_t>(prepared.parameterCount()), arguments.size());
    for (size_t i = 0; i < count; ++i) {
        if (traceExecution_) traceArgument(arguments[i]);
        // SQLite numbers parameters from 1, the arguments from 0.
        bindObject(arguments[i], static_cast<int>(i + 1), statement);
    }
    return static_cast<int>(count);
}

int SQLDatabase::bindArguments(const SQLStatement& prepared, ArgumentView arguments,
                               const ParameterDictionary* parameters) {
    sqlite3_stmt* statement = prepared.statement();
    // A dictionary takes precedence over positional arguments.
    if (parameters) {
        int bound = 0;
        for (const auto& [key, value] : *parameters) {
            // Keys are given without the colon: "id" is bound to :id. A key the SQL does not use
            // is logged and left out of the count, so spare keys do no harm, while a misspelt one
            // leaves its parameter unbound and the count short.
            const int position = sqlite3_bind_parameter_index(statement, (":" + key).c_str());
            if (position > 0) {
                bindObject(value, position, statement);
                ++bound;
            } else {
                logger().log("Could not find index for %s", key.c_str());
            }
        }
        return bound;
    }
    return bindPositional(prepared, arguments);
}

std::shared_ptr<SQLStatement> SQLDatabase::prepareAndBind(std::string_view sql, ArgumentView arguments,
                                                          const ParameterDictionary* parameters, bool forUpdate,
                                                          platform::Error* error, bool& fromCache) {
    // A cached statement is idle only once reset: by the update that ran it or by the
    // result set that closed, so it is not reset again here.
    const std::shared_ptr<SQLStatement>* cached = shouldCacheStatements_ ? cachedStatementForQuery(sql) : nullptr;
    // A copy of the shared pointer, because forgetCachedStatement may drop the cache's own
    // reference below while the statement is still needed.
    std::shared_ptr<SQLStatement> statement = cached ? *cached : nullptr;
    fromCache = cached != nullptr;
    if (!statement) {
        sqlite3_stmt* handle = nullptr;
        // The length is passed because a view need not end in a zero byte. SQLite compiles only
        // the first statement of the text: "select 1; select 2" runs just the first.
        if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &handle, nullptr) != SQLITE_OK) {
            if (logsErrors_) {
                logger().log("DB Error: %d \"%s\"", lastErrorCode(), lastErrorMessage().c_str());
                logger().log("DB Query: %.*s", int(sql.size()), sql.data());
                logger().log("DB Path: %s", databasePath_ ? databasePath_->c_str() : "(null)");
            }
            // The error is read before anything else is called on the connection, since a later
            // call may replace it.
            if (forUpdate && error) *error = lastError();
            sqlite3_finalize(handle);
            return nullptr;
        }
        statement = std::make_shared<SQLStatement>();
        // From here the wrapper holds the handle, and tracking lets close() find it if it is
        // neither cached nor closed by then.
        statement->setStatement(handle);
        statement->setQuery(std::string(sql));
        trackStatement(statement);
    }
    const int expected = statement->parameterCount();
    const int bound = bindArguments(*statement, arguments, parameters);
    // SQLite would treat an unbound parameter as NULL, or keep the value of an earlier run of a
    // cached statement. Refusing to run prevents both.
    if (bound != expected) {
        if (forUpdate)
            logger().log("Error: the bind count (%d) is not correct for the # of variables in the query (%d) (%.*s) "
                         "(executeUpdate)", bound, expected, int(sql.size()), sql.data());
        else
            logger().log("Error: the bind count is not correct for the # of variables (executeQuery)");
        // Taken out of the cache before it is closed, so that no dead statement stays listed
        // there.
        if (fromCache) forgetCachedStatement(statement, sql);
        statement->close();
        return nullptr;
    }
    return statement;
}

// --- execution ---

std::shared_ptr<SQLResultSet> SQLDatabase::executeQueryWithArgumentsInArray(const std::string& sql,
                                                                            const Arguments& arguments) {
    return runQuery(sql, arguments, nullptr);
}

std::shared_ptr<SQLResultSet> SQLDatabase::executeQueryWithParameterDictionary(const std::string& sql,
                                                                               const ParameterDictionary& parameters) {
    return runQuery(sql, {}, &parameters);
}

bool SQLDatabase::executeUpdateWithArgumentsInArray(const std::string& sql, const Arguments& arguments) {
    return runUpdate(sql, nullptr, arguments, nullptr);
}

bool SQLDatabase::executeUpdateWithParameterDictionary(const std::string& sql, const ParameterDictionary& parameters) {
    return runUpdate(sql, nullptr, {}, &parameters);
}

void SQLDatabase::warnInUse() const {
    logger().log("The SQLDatabase %s is currently in use.", describe(this).c_str());
}

// The usual run takes the shortest way: an open database, idle and not tracing, and a cached
// statement given all its arguments by position, bound and opened where the cache holds it.
// Anything else (closed, busy, traced, a miss, names, too few arguments) takes the full way.
std::shared_ptr<SQLResultSet> SQLDatabase::runQuery(std::string_view sql, ArgumentView arguments,
                                                    const ParameterDictionary* parameters) {
    if (db_ && !isExecutingStatement_ && !traceExecution_ && !parameters) {
        const std::shared_ptr<SQLStatement>* cached = cachedStatementForQuery(sql);
        // Extra arguments are accepted, as on the full way; too few go to the full way, which
        // reports the mismatch.
        if (cached && arguments.size() >= static_cast<size_t>((*cached)->parameterCount())) {
            // Set for the whole of binding and opening, so that a call arriving on this object in
            // between is turned away.
            isExecutingStatement_ = true;
            bindPositional(**cached, arguments);
            auto resultSet = openResultSet(*cached);
            isExecutingStatement_ = false;
            return resultSet;
        }
    }
    return runQueryFully(sql, arguments, parameters);
}

std::shared_ptr<SQLResultSet> SQLDatabase::runQueryFully(std::string_view sql, ArgumentView arguments,
                                                         const ParameterDictionary* parameters) {
    if (!databaseExists()) return nullptr;
    // Reached during a run when, for example, an SQL function registered here calls back into the
    // same database.
    if (isExecutingStatement_) {
        warnInUse();
        return nullptr;
    }
    isExecutingStatement_ = true;
    if (traceExecution_) logger().log("%s executeQuery: %.*s", describe(this).c_str(), int(sql.size()), sql.data());
    bool fromCache = false;
    auto statement = prepareAndBind(sql, arguments, parameters, false, nullptr, fromCache);
    if (!statement) {
        isExecutingStatement_ = false;
        return nullptr;
    }
    // Stored before it is opened, so that the statement is already in the cache for later runs of
    // the same text.
    if (!fromCache && shouldCacheStatements_) setCachedStatement(statement, sql);
    auto resultSet = openResultSet(statement);
    isExecutingStatement_ = false;
    return resultSet;
}

// The same shortest way as for queries.
bool SQLDatabase::runUpdate(std::string_view sql, platform::Error* error, ArgumentView arguments,
                            const ParameterDictionary* parameters) {
    if (db_ && !isExecutingStatement_ && !traceExecution_ && !parameters) {
        const std::shared_ptr<SQLStatement>* cached = cachedStatementForQuery(sql);
        if (cached && arguments.size() >= static_cast<size_t>((*cached)->parameterCount())) {
            isExecutingStatement_ = true;
            bindPositional(**cached, arguments);
            // The statement belongs to the cache, so it is kept and only reset.
            const bool ran = stepUpdate(**cached, sql, true);
            isExecutingStatement_ = false;
            return ran;
        }
    }
    return runUpdateFully(sql, error, arguments, parameters);
}

bool SQLDatabase::runUpdateFully(std::string_view sql, platform::Error* error, ArgumentView arguments,
                                 const ParameterDictionary* parameters) {
    if (!databaseExists()) return false;
    if (isExecutingStatement_) {
        warnInUse();
        return false;
    }
    isExecutingStatement_ = true;
    if (traceExecution_) logger().log("%s executeUpdate: %.*s", describe(this).c_str(), int(sql.size()), sql.data());
    bool fromCache = false;
    // Positional arguments are dropped when names are given, so the two never mix.
    auto statement = prepareAndBind(sql, parameters ? ArgumentView{} : arguments, parameters, true, error, fromCache);
    if (!statement) {
        isExecutingStatement_ = false;
        return false;
    }
    // Once cached, the statement must be reset and not finalised, hence the changed flag passed on
    // to stepUpdate.
    if (shouldCacheStatements_ && !fromCache) {
        setCachedStatement(statement, sql);
        fromCache = true;
    }
    const bool ran = stepUpdate(*statement, sql, fromCache);
    isExecutingStatement_ = false;
    return ran;
}

// Steps once, so the SQL must finish without giving rows: a select that finds a row yields
// SQLITE_ROW, which is logged and returned as false. The result depends on the step alone, not on
// how the statement is closed.
bool SQLDatabase::stepUpdate(SQLStatement& statement, std::string_view sql, bool keep) {
    sqlite3_stmt* handle = statement.statement();
    const int result = sqlite3_step(handle);
    if (result != SQLITE_DONE && logsErrors_) logUpdateFailure(result, sql, false);
    int closeResult;
    if (keep) {
        statement.setUseCount(statement.useCount() + 1);
        // Resetting ends the run and releases its locks; without it the cached statement could not
        // be given new values next time.
        closeResult = sqlite3_reset(handle);
        statement.setInUse(false);
    } else {
        closeResult = sqlite3_finalize(handle);
        // The handle is gone after finalising, so the wrapper must let go of it.
        statement.setStatement(nullptr);
    }
    // Reset and finalise repeat the error of a failed step, so one failure can be logged twice.
    if (closeResult != SQLITE_OK && logsErrors_) logUpdateFailure(closeResult, sql, true);
    return result == SQLITE_DONE || result == SQLITE_OK;
}

[[gnu::noinline]] void SQLDatabase::logUpdateFailure(int result, std::string_view sql, bool closing) const {
    if (closing)
        logger().log("Unknown error finalizing or resetting statement (%d: %s)", result, lastErrorMessage().c_str());
    else if (result == SQLITE_ERROR)
        logger().log("Error calling sqlite3_step (%d: %s) SQLITE_ERROR", result, lastErrorMessage().c_str());
    else if (result == SQLITE_MISUSE)
        logger().log("Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", result, lastErrorMessage().c_str());
    else
        logger().log("Unknown error calling sqlite3_step (%d: %s) eu", result, lastErrorMessage().c_str());
    logger().log("DB Query: %.*s", int(sql.size()), sql.data());
}

// Turns a printf-like format into SQL with placeholders plus the matching arguments. "set a = %@,
// b = %d" with null and 7 becomes "set a = NULL, b = ?" with the single argument 7. Values are
// never pasted into the text, so they need no quoting.
std::pair<std::string, SQLDatabase::Arguments> SQLDatabase::sqlForFormat(const std::string& format,
                                                                         const Arguments& values) {
    std::string sql;
    Arguments arguments;
    size_t next = 0;
    // Running out of values gives nulls instead of reading past the end.
    auto take = [&]() { return next < values.size() ? values[next++] : SQLValue(); };
    auto emit = [&](SQLValue value) {
        sql += '?';
        arguments.push_back(std::move(value));
    };
    auto peek = [&](size_t i) { return i < format.size() ? format[i] : '\0'; };
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            sql += format[i];
            continue;
        }
        // A lone percent sign at the very end is dropped.
        if (++i >= format.size()) break;
        const char kind = format[i];
        switch (kind) {
            case '@': {
                SQLValue value = take();
                if (value.isNull())
                    sql += "NULL";
                else
                    emit(std::move(value));
                break;
            }
            case 'c': {
                SQLValue value = take();
                // A text gives its first byte, a number the character with that code: both "Apple"
                // and 65 give "A".
                emit(std::string(1, value.isText() && !value.stringValue().empty() ? value.stringValue()[0]
                                                                                   : char(value.int64Value())));
                break;
            }
            case 's': {
                SQLValue value = take();
                // A null stays an argument here, unlike with %@, which writes NULL into the SQL.
                emit(value.isNull() ? SQLValue() : SQLValue(value.stringValue()));
                break;
            }
            case 'd': case 'D': case 'i': emit(int(take().int64Value())); break;
            case 'u': case 'U': emit(unsigned(take().int64Value())); break;
            case 'f': emit(take().doubleValue()); break;
            // Passing through float rounds the value: 0.1 becomes about 0.1000000015.
            case 'g': emit(float(take().doubleValue())); break;
            case 'h':
                // Narrowed to 16 bits first, as the format says: 70000 becomes 4464, and with the
                // unsigned form -1 becomes 65535.
                if (peek(i + 1) == 'i') { ++i; emit(int(int16_t(take().int64Value()))); }
                else if (peek(i + 1) == 'u') { ++i; emit(unsigned(uint16_t(take().int64Value()))); }
                else sql += kind;
                break;
            case 'q':
                if (peek(i + 1) == 'i') { ++i; emit(int64_t(take().int64Value())); }
                else if (peek(i + 1) == 'u') { ++i; emit(uint64_t(take().int64Value())); }
                else sql += kind;
                break;
            case 'l':
                // The longer form is tested first. With no known ending only the l is written and
                // no value is taken, so "%lx" comes out as "lx".
                if (peek(i + 1) == 'l') {
                    if (peek(i + 2) == 'd') { i += 2; emit(int64_t(take().int64Value())); }
                    else if (peek(i + 2) == 'u') { i += 2; emit(uint64_t(take().int64Value())); }
                    else sql += kind;
                } else if (peek(i + 1) == 'd') { ++i; emit(int64_t(take().int64Value())); }
                else if (peek(i + 1) == 'u') { ++i; emit(uint64_t(take().int64Value())); }
                else sql += kind;
                break;
            // Anything else loses its percent sign: "%%" gives a single one, and "%x" gives "x"
            // without using up a value.
            default: sql += kind; break;
        }
    }
    return {sql, arguments};
}

// --- state and errors ---

int64_t SQLDatabase::lastInsertRowId() const {
    // During a run the answer is 0, the same as for a closed database, so 0 does not mean that
    // nothing was inserted.
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SQLDatabase::changes() const {
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_changes(db_) : 0;
}

// Copied into a string, because SQLite may overwrite its own text on the next call.
std::string SQLDatabase::lastErrorMessage() const { return sqlite3_errmsg(db_); }

int SQLDatabase::lastErrorCode() const { return sqlite3_errcode(db_); }

bool SQLDatabase::hadError() const {
    const int code = lastErrorCode();
    // Errors lie between 0 and 100: a constraint failure (19) counts, while SQLITE_ROW (100) and
    // SQLITE_DONE (101) report normal progress.
    return code > SQLITE_OK && code < SQLITE_ROW;
}

platform::Error SQLDatabase::lastError() const {
    return platform::Error{kErrorDomain, lastErrorCode(), lastErrorMessage(), {}};
}

// --- transactions ---

bool SQLDatabase::runSimple(const char* sql) { return executeUpdate(sql); }

// Takes the exclusive lock at once, so contention shows up here and not halfway through the work.
// The flag changes only on success: a begin inside an open transaction fails and leaves it true.
bool SQLDatabase::beginTransaction() {
    const bool ok = runSimple("begin exclusive transaction");
    if (ok) inTransaction_ = true;
    return ok;
}

// Takes no lock until the first read or write, so a later statement may be the one that finds the
// database busy.
bool SQLDatabase::beginDeferredTransaction() {
    const bool ok = runSimple("begin deferred transaction");
    if (ok) inTransaction_ = true;
    return ok;
}

// A commit refused as busy leaves the transaction open and can be tried again, so the flag then
// stays true.
bool SQLDatabase::commit() {
    const bool ok = runSimple("commit transaction");
    if (ok) inTransaction_ = false;
    return ok;
}

bool SQLDatabase::rollback() {
    const bool ok = runSimple("rollback transaction");
    if (ok) inTransaction_ = false;
    return ok;
}

bool SQLDatabase::runSavePointCommand(const std::string& format, const std::string& name, platform::Error* error) {
    std::string sql = format;
    // The format must contain %@, as those of the three callers below do; otherwise replace would
    // throw. Only this first one is replaced, so a name that itself contains %@ is left intact.
    sql.replace(sql.find("%@"), 2, doubledQuotes(name));
    const bool ok = executeUpdate(sql);
    if (!ok && error) *error = lastError();
    return ok;
}

bool SQLDatabase::startSavePointWithName(const std::string& name, platform::Error* error) {
    return runSavePointCommand("savepoint '%@';", name, error);
}

bool SQLDatabase::releaseSavePointWithName(const std::string& name, platform::Error* error) {
    return runSavePointCommand("release savepoint '%@';", name, error);
}

bool SQLDatabase::rollbackToSavePointWithName(const std::string& name, platform::Error* error) {
    return runSavePointCommand("rollback transaction to savepoint '%@';", name, error);
}

std::optional<platform::Error> SQLDatabase::inSavePoint(const std::function<void(bool&)>& block) {
    // Shared by all databases and counted atomically, so nested or parallel calls get different
    // names.
    static std::atomic<long> counter{0};
    const std::string name = "dbSavePoint" + std::to_string(++counter);
    platform::Error error;
    if (!startSavePointWithName(name, &error)) return error;
    bool shouldRollback = false;
    block(shouldRollback);
    std::optional<platform::Error> failure;
    if (shouldRollback && !rollbackToSavePointWithName(name, &error)) failure = error;
    // Rolling back to a savepoint undoes its changes but leaves it on SQLite's stack, so it is
    // released in both cases. If both steps fail, the error of the release is the one returned.
    if (!releaseSavePointWithName(name, &error)) failure = error;
    return failure;
}

void SQLDatabase::makeFunctionNamed(const std::string& name, int maximumArguments, Function block) {
    // SQLite reads the connection without checking it: a closed database registers nothing.
    if (!databaseExists()) return;
    // Allocated on its own because SQLite keeps the raw address: it must stay the same when the
    // vector grows and remain valid as long as the function can be called.
    auto function = std::make_unique<Function>(std::move(block));
    sqlite3_create_function(db_, name.c_str(), maximumArguments, SQLITE_UTF8, function.get(), &callFunction,
                            nullptr, nullptr);
    openFunctions_.push_back(std::move(function));
}

// --- dates ---

SQLDatabase::DateFormatter SQLDatabase::storeableDateFormat(const std::string& format) {
    // Only builds the value and installs nothing. The fixed UTC zone keeps stored texts
    // independent of the machine's own time zone.
    return DateFormatter{format, "UTC"};
}

std::optional<platform::Date> SQLDatabase::dateFromString(const std::string& text) const {
    // Without a format dates are bound as numbers, so there is no text form to parse.
    if (!dateFormat_) return std::nullopt;
    return platform::Date::parse(text, dateFormat_->format, dateFormat_->timeZone);
}

std::string SQLDatabase::stringFromDate(const platform::Date& date) const {
    if (!dateFormat_) return {};
    return date.format(dateFormat_->format, dateFormat_->timeZone);
}

}  // namespace pos
