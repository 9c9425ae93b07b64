#pragma once
// Steps through the rows of one query and converts its column values.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <sqlite3.h>

#include "core/sqldb/SQLStatement.h"
#include "core/sqldb/SQLValue.h"

namespace pos {

class SQLDatabase;

class SQLResultSet {
public:
    // Holds the statement (marked in use) and keeps the database alive until closed.
    static std::shared_ptr<SQLResultSet> resultSetWithStatement(std::shared_ptr<SQLStatement> statement,
                                                                std::shared_ptr<SQLDatabase> database);
    ~SQLResultSet() {
        if (open_ || parentDB_) close();
    }
    SQLResultSet(const SQLResultSet&) = delete;
    SQLResultSet& operator=(const SQLResultSet&) = delete;

    // YES when a row is available; any other outcome closes the result set. Inline, like the
    // getters of one column by index: a read loop calls them once per row.
    bool next() {
        sqlite3_stmt* statement = handle();
        if (!statement) return false;
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        endAfterStep(result);
        return false;
    }
    bool hasAnotherRow() const;
    void close();

    int columnCount() const;
    // -1 (and a warning) when no column has that name, compared ignoring case.
    int columnIndexForName(const std::string& name);
    std::string columnNameForIndex(int index) const;

    int intForColumnIndex(int index) const {
        sqlite3_stmt* statement = columnHandle(index);
        return statement ? sqlite3_column_int(statement, index) : 0;
    }
    int64_t longForColumnIndex(int index) const {
        sqlite3_stmt* statement = columnHandle(index);
        return statement ? sqlite3_column_int64(statement, index) : 0;
    }
    int64_t longLongIntForColumnIndex(int index) const;
    uint64_t unsignedLongLongIntForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const;
    double doubleForColumnIndex(int index) const {
        sqlite3_stmt* statement = columnHandle(index);
        return statement ? sqlite3_column_double(statement, index) : 0;
    }
    std::optional<std::string> stringForColumnIndex(int index) const {
        sqlite3_stmt* statement = columnHandle(index);
        if (!statement) return std::nullopt;
        // A NULL column has no text (an empty text is "", not NULL): no type check is needed.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        if (!text) return std::nullopt;
        return std::optional<std::string>(std::in_place, text,
                                          static_cast<size_t>(sqlite3_column_bytes(statement, index)));
    }
    const char* UTF8StringForColumnIndex(int index) const;
    std::optional<platform::Bytes> dataForColumnIndex(int index) const;
    // Valid until the next step or reset.
    std::optional<std::span<const uint8_t>> dataNoCopyForColumnIndex(int index) const;
    std::optional<platform::Date> dateForColumnIndex(int index) const;
    bool columnIndexIsNull(int index) const;
    // INTEGER as a 64-bit number, FLOAT as a double, BLOB as bytes, else text; NULL as null.
    SQLValue objectForColumnIndex(int index) const;

    int intForColumn(const std::string& name) { return intForColumnIndex(columnIndexForName(name)); }
    int64_t longForColumn(const std::string& name) { return longForColumnIndex(columnIndexForName(name)); }
    int64_t longLongIntForColumn(const std::string& name) { return longLongIntForColumnIndex(columnIndexForName(name)); }
    uint64_t unsignedLongLongIntForColumn(const std::string& name) {
        return unsignedLongLongIntForColumnIndex(columnIndexForName(name));
    }
    bool boolForColumn(const std::string& name) { return boolForColumnIndex(columnIndexForName(name)); }
    double doubleForColumn(const std::string& name) { return doubleForColumnIndex(columnIndexForName(name)); }
    std::optional<std::string> stringForColumn(const std::string& name) {
        return stringForColumnIndex(columnIndexForName(name));
    }
    std::optional<platform::Date> dateForColumn(const std::string& name) {
        return dateForColumnIndex(columnIndexForName(name));
    }
    std::optional<platform::Bytes> dataForColumn(const std::string& name) {
        return dataForColumnIndex(columnIndexForName(name));
    }
    std::optional<std::span<const uint8_t>> dataNoCopyForColumn(const std::string& name) {
        return dataNoCopyForColumnIndex(columnIndexForName(name));
    }
    bool columnIsNull(const std::string& name) { return columnIndexIsNull(columnIndexForName(name)); }
    const char* UTF8StringForColumnName(const std::string& name) {
        return UTF8StringForColumnIndex(columnIndexForName(name));
    }
    SQLValue objectForColumnName(const std::string& name) { return objectForColumnIndex(columnIndexForName(name)); }
    SQLValue operator[](int index) const { return objectForColumnIndex(index); }
    SQLValue operator[](const std::string& name) { return objectForColumnName(name); }

    // Column name -> value of the current row; none when the row has no columns.
    std::optional<std::map<std::string, SQLValue>> resultDictionary() const;
    // The same with lower-cased column names.
    std::optional<std::map<std::string, SQLValue>> resultDict();
    // Hands every non-NULL column's name and text to the setter.
    void kvcMagic(const std::function<void(const std::string& name, const std::string& value)>& setter) const;
    const std::map<std::string, int>& columnNameToIndexMap();

    // The SQL of its statement unless one was set; kept after the result set closes.
    const std::string& query() const;
    void setQuery(std::string query) { query_ = std::make_shared<const std::string>(std::move(query)); }
    // The statement while the result set is open; null once closed.
    const std::shared_ptr<SQLStatement>& statement() const;
    const std::shared_ptr<SQLDatabase>& parentDB() const { return parentDB_; }
    // Leaves the open list of the database it came from when it moves away from it.
    void setParentDB(std::shared_ptr<SQLDatabase> database);

private:
    struct Private {};
    friend class SQLDatabase;  // opens result sets on its statements

public:
    SQLResultSet(Private, std::shared_ptr<SQLStatement> statement, std::shared_ptr<SQLDatabase> database);

private:
    sqlite3_stmt* handle() const { return open_ ? open_->statement() : nullptr; }
    // A step that brought no row: logs a failure, then closes.
    void endAfterStep(int result);
    void logStepFailure(int result) const;
    void releaseStatement();
    bool hasColumn(int index) const { return index >= 0 && handle() != nullptr; }
    // The statement when the index can name a column of it, else null.
    sqlite3_stmt* columnHandle(int index) const { return index >= 0 ? handle() : nullptr; }

    std::shared_ptr<SQLDatabase> parentDB_;
    // Held until the result set ends when the statement cache shares it, so that a query
    // that runs a cached statement copies neither the statement nor its SQL; released at
    // close when nothing else holds it (its handle is finalised then).
    std::shared_ptr<SQLStatement> statement_;
    SQLStatement* open_ = nullptr;  // the statement while this result set is open on it
    std::shared_ptr<const std::string> query_;  // set, or taken from a statement released
    std::optional<std::map<std::string, int>> columnNameToIndexMap_;
};

}  // namespace pos
