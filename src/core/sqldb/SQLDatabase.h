#pragma once
// One SQLite connection: opens and closes the file, prepares (and may cache) statements,
// binds arguments, runs queries and updates, transactions and save points, and reports errors.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/sqldb/SQLValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"

namespace pos {

class SQLResultSet;
class SQLStatement;

class SQLDatabase : public std::enable_shared_from_this<SQLDatabase> {
    struct Private {};

public:
    using Arguments = std::vector<SQLValue>;
    using ParameterDictionary = std::map<std::string, SQLValue>;
    // Called for every SQL call of a registered function: context, argument count, arguments.
    using Function = std::function<void(sqlite3_context*, int, sqlite3_value**)>;
    // Dates are stored as text in this format when one is set, else as seconds since 1970.
    struct DateFormatter {
        std::string format;
        std::string timeZone = "UTC";
    };

    // No path: an in-memory database; "": a temporary on-disk database. The database lives
    // while the handles handed out here or its open result sets do.
    static std::shared_ptr<SQLDatabase> databaseWithPath(std::optional<std::string> path);
    static std::shared_ptr<SQLDatabase> create() { return databaseWithPath(std::nullopt); }
    SQLDatabase(Private, std::optional<std::string> path);
    ~SQLDatabase();
    SQLDatabase(const SQLDatabase&) = delete;
    SQLDatabase& operator=(const SQLDatabase&) = delete;

    static std::string sqliteLibVersion();
    static bool isSQLiteThreadSafe();
    static platform::Logger& logger();

    // Life cycle and settings.
    const std::optional<std::string>& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }
    std::string sqlitePath() const;
    bool open();
    // Keeps an already open connection (answers YES) instead of opening a second one.
    bool openWithFlags(int flags);
    // Answers NO, and keeps the connection, when SQLite refuses to close it.
    bool close();
    bool goodConnection();
    // YES when open; a closed database logs that it is not open.
    bool databaseExists() const { return db_ != nullptr || reportNotOpen(); }
    void setRetryTimeout(double seconds);
    double retryTimeout() const { return busyTimeout_; }
    double busyTimeout() const { return busyTimeout_; }
    void setBusyTimeout(double seconds) { busyTimeout_ = seconds; }
    int busyRetryTimeout() const;
    void setBusyRetryTimeout(int value);
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    void setShouldCacheStatements(bool value);
    void clearCachedStatements();
    bool hasOpenResultSets() const;
    void closeOpenResultSets();
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool value) { logsErrors_ = value; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool value) { crashOnErrors_ = value; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool value) { traceExecution_ = value; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool value) { checkedOut_ = value; }
    bool inTransaction() const { return inTransaction_; }
    // Encryption is not available: these always answer NO.
    bool setKey(const std::string& key);
    bool setKeyWithData(const platform::Bytes& key);
    bool rekey(const std::string& key);
    bool rekeyWithData(const platform::Bytes& key);

    // Queries: the result set, or null on failure. The arguments stay on the stack and the
    // SQL is looked up in the statement cache as it is: a cached run allocates only its
    // result set.
    template <class... Args>
    std::shared_ptr<SQLResultSet> executeQuery(std::string_view sql, Args&&... args) {
        const std::array<SQLValue, sizeof...(Args)> arguments{SQLValue(std::forward<Args>(args))...};
        return runQuery(sql, arguments, nullptr);
    }
    std::shared_ptr<SQLResultSet> executeQueryWithArgumentsInArray(const std::string& sql, const Arguments& arguments);
    std::shared_ptr<SQLResultSet> executeQueryWithParameterDictionary(const std::string& sql,
                                                                      const ParameterDictionary& parameters);
    // "%@" takes a value as it is, "%d", "%s", "%f", ... convert the value; each becomes a "?".
    template <class... Args>
    std::shared_ptr<SQLResultSet> executeQueryWithFormat(const std::string& format, Args&&... args) {
        auto [sql, arguments] = sqlForFormat(format, Arguments{SQLValue(std::forward<Args>(args))...});
        return executeQueryWithArgumentsInArray(sql, arguments);
    }

    // Updates: YES when the statement ran to its end. A cached run allocates nothing.
    template <class... Args>
    bool executeUpdate(std::string_view sql, Args&&... args) {
        const std::array<SQLValue, sizeof...(Args)> arguments{SQLValue(std::forward<Args>(args))...};
        return runUpdate(sql, nullptr, arguments, nullptr);
    }
    bool executeUpdateWithArgumentsInArray(const std::string& sql, const Arguments& arguments);
    bool executeUpdateWithParameterDictionary(const std::string& sql, const ParameterDictionary& parameters);
    template <class... Args>
    bool executeUpdateWithFormat(const std::string& format, Args&&... args) {
        auto [sql, arguments] = sqlForFormat(format, Arguments{SQLValue(std::forward<Args>(args))...});
        return executeUpdateWithArgumentsInArray(sql, arguments);
    }
    // Like executeUpdate; a prepare failure is also written to the error.
    template <class... Args>
    bool update(std::string_view sql, platform::Error* error, Args&&... args) {
        const std::array<SQLValue, sizeof...(Args)> arguments{SQLValue(std::forward<Args>(args))...};
        return runUpdate(sql, error, arguments, nullptr);
    }
    // The SQL with "?" placeholders and the values, from a format with conversions.
    static std::pair<std::string, Arguments> sqlForFormat(const std::string& format, const Arguments& values);

    int64_t lastInsertRowId() const;
    int changes() const;
    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool hadError() const;
    platform::Error lastError() const;

    // Transactions and save points.
    bool beginTransaction();
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();
    bool startSavePointWithName(const std::string& name, platform::Error* error);
    bool releaseSavePointWithName(const std::string& name, platform::Error* error);
    bool rollbackToSavePointWithName(const std::string& name, platform::Error* error);
    // Runs the block inside a save point; the block sets its flag to roll the save point back.
    std::optional<platform::Error> inSavePoint(const std::function<void(bool& rollback)>& block);

    void makeFunctionNamed(const std::string& name, int maximumArguments, Function block);

    // Dates.
    static DateFormatter storeableDateFormat(const std::string& format);
    void setDateFormat(std::optional<DateFormatter> formatter) { dateFormat_ = std::move(formatter); }
    bool hasDateFormatter() const { return dateFormat_.has_value(); }
    std::optional<platform::Date> dateFromString(const std::string& text) const;
    std::string stringFromDate(const platform::Date& date) const;

    // One-value queries: column 0 of the first row (see SQLDatabaseAdditions.cpp).
    template <class... Args>
    std::optional<std::string> stringForQuery(const std::string& sql, Args&&... args) {
        return stringForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    int intForQuery(const std::string& sql, Args&&... args) {
        return intForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    int64_t longForQuery(const std::string& sql, Args&&... args) {
        return longForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    bool boolForQuery(const std::string& sql, Args&&... args) {
        return boolForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    double doubleForQuery(const std::string& sql, Args&&... args) {
        return doubleForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    std::optional<platform::Bytes> dataForQuery(const std::string& sql, Args&&... args) {
        return dataForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    std::optional<platform::Date> dateForQuery(const std::string& sql, Args&&... args) {
        return dateForQueryWithArguments(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    std::optional<std::string> stringForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    int intForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    int64_t longForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    bool boolForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    double doubleForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    std::optional<platform::Bytes> dataForQueryWithArguments(const std::string& sql, const Arguments& arguments);
    std::optional<platform::Date> dateForQueryWithArguments(const std::string& sql, const Arguments& arguments);

    // Schema questions (see SQLDatabaseAdditions.cpp).
    bool tableExists(const std::string& tableName);
    std::shared_ptr<SQLResultSet> getSchema();
    std::shared_ptr<SQLResultSet> getTableSchema(const std::string& tableName);
    bool columnExists(const std::string& columnName, const std::string& tableName);
    bool columnExistsColumnName(const std::string& tableName, const std::string& columnName);
    int64_t applicationID();
    void setApplicationID(int32_t applicationID);
    bool validateSQL(const std::string& sql, platform::Error* error);

    // Called by a result set that closes itself. Most often it is the one opened last.
    void resultSetDidClose(SQLResultSet* resultSet) {
        if (!openResultSets_.empty() && openResultSets_.back() == resultSet)
            openResultSets_.pop_back();
        else
            forgetResultSet(resultSet);
    }

private:
    using ArgumentView = std::span<const SQLValue>;
    // Cached statements by their SQL, found by any text view of it.
    using StatementCache = std::map<std::string, std::vector<std::shared_ptr<SQLStatement>>, std::less<>>;

    std::shared_ptr<SQLResultSet> runQuery(std::string_view sql, ArgumentView arguments,
                                           const ParameterDictionary* parameters);
    bool runUpdate(std::string_view sql, platform::Error* error, ArgumentView arguments,
                   const ParameterDictionary* parameters);
    // The full ways, with every check, log and trace, for what the short ways above leave.
    std::shared_ptr<SQLResultSet> runQueryFully(std::string_view sql, ArgumentView arguments,
                                                const ParameterDictionary* parameters);
    bool runUpdateFully(std::string_view sql, platform::Error* error, ArgumentView arguments,
                        const ParameterDictionary* parameters);
    // Steps a bound update to its end and resets the statement (kept for another run) or
    // finalises it, logging what went wrong; YES when it ran to its end.
    bool stepUpdate(SQLStatement& statement, std::string_view sql, bool keep);
    // Logs a failed step (or, closing, a failed reset or finalise) of an update.
    void logUpdateFailure(int result, std::string_view sql, bool closing) const;
    // Prepares or takes from the cache, then binds; null (and logged) on failure.
    std::shared_ptr<SQLStatement> prepareAndBind(std::string_view sql, ArgumentView arguments,
                                                 const ParameterDictionary* parameters, bool forUpdate,
                                                 platform::Error* error, bool& fromCache);
    int bindArguments(const SQLStatement& statement, ArgumentView arguments, const ParameterDictionary* parameters);
    void bindObject(const SQLValue& value, int position, sqlite3_stmt* statement);
    void bindDate(const platform::Date& date, int position, sqlite3_stmt* statement);
    void traceArgument(const SQLValue& value) const;
    // An idle cached statement for the SQL, or null; not copied, so a miss costs nothing.
    const std::shared_ptr<SQLStatement>* cachedStatementForQuery(std::string_view sql);
    // The cache's entry for the SQL, remembered as the last hit; null when there is none.
    StatementCache::value_type* findCacheEntry(std::string_view sql);
    // A result set on the bound statement, counted as a use and listed as open.
    std::shared_ptr<SQLResultSet> openResultSet(const std::shared_ptr<SQLStatement>& statement);
    // Binds positional arguments; answers the number bound.
    int bindPositional(const SQLStatement& statement, ArgumentView arguments);
    void setCachedStatement(const std::shared_ptr<SQLStatement>& statement, std::string_view sql);
    void forgetCachedStatement(const std::shared_ptr<SQLStatement>& statement, std::string_view sql);
    void trackStatement(const std::shared_ptr<SQLStatement>& statement);
    // Takes a result set off the open list wherever it is in it.
    void forgetResultSet(SQLResultSet* resultSet);
    bool runSimple(const char* sql);
    bool runSavePointCommand(const std::string& format, const std::string& name, platform::Error* error);
    void finaliseLeakedStatements(bool& foundLeaked);
    void warnInUse() const;
    template <class T>
    std::optional<T> firstValue(const std::string& sql, const Arguments& arguments,
                                const std::function<T(SQLResultSet&)>& read);

    bool createsFile() const;
    bool reportNotOpen() const;

    sqlite3* db_ = nullptr;
    std::optional<std::string> databasePath_;
    bool logsErrors_ = true;
    bool crashOnErrors_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    bool shouldCacheStatements_ = false;
    bool isExecutingStatement_ = false;
    bool inTransaction_ = false;
    double busyTimeout_ = 0;
    std::optional<StatementCache> cachedStatements_;
    // The entry the last lookup found: a loop that runs one statement again and again
    // compares its text once instead of searching the cache. Forgotten whenever an entry
    // may have been removed.
    StatementCache::value_type* lastCacheHit_ = nullptr;
    // Every result set still open on this connection: each one leaves the list when it
    // closes (at the latest when it is destroyed). A list, not a map: once grown,
    // registering a result set allocates nothing.
    std::vector<SQLResultSet*> openResultSets_;
    std::vector<std::unique_ptr<Function>> openFunctions_;
    std::optional<DateFormatter> dateFormat_;
    // Every statement wrapper made on this connection, so that closing it never leaves a
    // wrapper holding a finalised handle.
    std::vector<std::weak_ptr<SQLStatement>> statements_;
};

}  // namespace pos
