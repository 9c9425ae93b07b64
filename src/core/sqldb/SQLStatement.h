#pragma once
// One prepared SQLite statement, with the SQL it came from and how often it ran.
#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace pos {

class SQLStatement {
public:
    SQLStatement() = default;
    ~SQLStatement() { close(); }
    SQLStatement(const SQLStatement&) = delete;
    SQLStatement& operator=(const SQLStatement&) = delete;

    // Finalises the statement and forgets the handle.
    void close();
    // Resets the statement so that it can run again.
    void reset();

    sqlite3_stmt* statement() const { return statement_; }
    void setStatement(sqlite3_stmt* statement) { statement_ = statement; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    int64_t useCount() const { return useCount_; }
    void setUseCount(int64_t count) { useCount_ = count; }
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    std::string description() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string query_;
    int64_t useCount_ = 0;
    bool inUse_ = false;
};

}  // namespace pos
