// One-value queries and schema questions of SQLDatabase.
#include <algorithm>
#include <cctype>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/AsciiCase.h"

namespace pos {

namespace {

}  // namespace

// Runs one-value queries and answers schema questions by opening a result set on the connection,
// reading what is needed and closing it again. The typed one-value methods all go through
// firstValue, which returns nothing when the query fails or has no row, and each caller turns that
// into its own default. As a template, firstValue has to be defined in the same file as those
// callers. The two schema listings instead hand their result set to the caller still open, and
// validateSQL talks to SQLite directly.
template <class T>
std::optional<T> SQLDatabase::firstValue(const std::string& sql, const Arguments& arguments,
                                         const std::function<T(SQLResultSet&)>& read) {
    auto resultSet = executeQueryWithArgumentsInArray(sql, arguments);
    if (!resultSet || !resultSet->next()) return std::nullopt;
    // Read before close, because the reader takes its value from the row the result set stands on.
    std::optional<T> value = read(*resultSet);
    resultSet->close();
    return value;
}

std::optional<std::string> SQLDatabase::stringForQueryWithArguments(const std::string& sql,
                                                                    const Arguments& arguments) {
    // T is itself optional here, so the result is nested: the outer level is empty when there was
    // no row, the inner one is what the column reader answered. The return flattens both to
    // nullopt.
    auto value = firstValue<std::optional<std::string>>(
        sql, arguments, [](SQLResultSet& rs) { return rs.stringForColumnIndex(0); });
    return value ? *value : std::nullopt;
}

int SQLDatabase::intForQueryWithArguments(const std::string& sql, const Arguments& arguments) {
    // A failed query, no row and a stored 0 all come back as 0.
    return firstValue<int>(sql, arguments, [](SQLResultSet& rs) { return rs.intForColumnIndex(0); }).value_or(0);
}

int64_t SQLDatabase::longForQueryWithArguments(const std::string& sql, const Arguments& arguments) {
    return firstValue<int64_t>(sql, arguments, [](SQLResultSet& rs) { return rs.longForColumnIndex(0); })
        .value_or(0);
}

bool SQLDatabase::boolForQueryWithArguments(const std::string& sql, const Arguments& arguments) {
    return firstValue<bool>(sql, arguments, [](SQLResultSet& rs) { return rs.boolForColumnIndex(0); })
        .value_or(false);
}

double SQLDatabase::doubleForQueryWithArguments(const std::string& sql, const Arguments& arguments) {
    return firstValue<double>(sql, arguments, [](SQLResultSet& rs) { return rs.doubleForColumnIndex(0); })
        .value_or(0);
}

std::optional<platform::Bytes> SQLDatabase::dataForQueryWithArguments(const std::string& sql,
                                                                      const Arguments& arguments) {
    auto value = firstValue<std::optional<platform::Bytes>>(
        sql, arguments, [](SQLResultSet& rs) { return rs.dataForColumnIndex(0); });
    return value ? *value : std::nullopt;
}

std::optional<platform::Date> SQLDatabase::dateForQueryWithArguments(const std::string& sql,
                                                                     const Arguments& arguments) {
    auto value = firstValue<std::optional<platform::Date>>(
        sql, arguments, [](SQLResultSet& rs) { return rs.dateForColumnIndex(0); });
    return value ? *value : std::nullopt;
}

// Both sides are lowercased, so "Orders" finds a table created as "ORDERS". Views and temporary
// tables don't count: the type must be 'table' and sqlite_master leaves out the temp schema.
bool SQLDatabase::tableExists(const std::string& tableName) {
    auto resultSet = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                                  platform::asciiLowercased(tableName));
    if (!resultSet) return false;
    const bool found = resultSet->next();
    resultSet->close();
    return found;
}

std::shared_ptr<SQLResultSet> SQLDatabase::getSchema() {
    // With type descending, a table's triggers come first, then the table itself, then its
    // indexes.
    return executeQuery(
        "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM "
        "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::shared_ptr<SQLResultSet> SQLDatabase::getTableSchema(const std::string& tableName) {
    std::string quoted;
    for (char c : tableName) {
        quoted += c;
        if (c == '\'') quoted += '\'';  // keep the name inside its quotes
    }
    return executeQuery("PRAGMA table_info('" + quoted + "')");
}

bool SQLDatabase::columnExists(const std::string& columnName, const std::string& tableName) {
    const std::string column = platform::asciiLowercased(columnName);
    auto resultSet = getTableSchema(platform::asciiLowercased(tableName));
    if (!resultSet) return false;
    bool found = false;
    // Testing found first stops the loop at the match without stepping to another row. An unknown
    // table yields no rows, so the answer is false.
    while (!found && resultSet->next()) {
        found = platform::asciiLowercased(resultSet->stringForColumn("name").value_or("")) == column;
    }
    resultSet->close();
    return found;
}

// Same question with the arguments swapped; both are strings, so the compiler won't catch a
// mix-up.
bool SQLDatabase::columnExistsColumnName(const std::string& tableName, const std::string& columnName) {
    return columnExists(columnName, tableName);
}

int64_t SQLDatabase::applicationID() {
    auto resultSet = executeQuery("pragma application_id");
    if (!resultSet) return 0;
    const int64_t value = resultSet->next() ? resultSet->longLongIntForColumnIndex(0) : 0;
    resultSet->close();
    return value;
}

void SQLDatabase::setApplicationID(int32_t applicationID) {
    auto resultSet = executeQuery("PRAGMA application_id=" + std::to_string(applicationID));
    if (!resultSet) return;
    // SQLite carries out a statement when it is stepped, so this call is what writes the id.
    resultSet->next();
    resultSet->close();
}

bool SQLDatabase::validateSQL(const std::string& sql, platform::Error* error) {
    sqlite3_stmt* statement = nullptr;
    // Preparing compiles the SQL against the current schema without running it, so a missing table
    // is reported too.
    const int result = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    const bool ok = result == SQLITE_OK;
    if (!ok && error) *error = platform::Error{"platform", lastErrorCode(), lastErrorMessage(), {}};
    // A failed prepare leaves the pointer null, which finalize ignores, so one call serves both
    // outcomes.
    sqlite3_finalize(statement);
    return ok;
}

}  // namespace pos
