#pragma once
// One prepared SQLite statement, with the SQL it came from and how often it ran.
#include <cstdint>
#include <memory>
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
    void reset() {
        if (statement_) sqlite3_reset(statement_);
        inUse_ = false;
    }

    sqlite3_stmt* statement() const { return statement_; }
    // Also takes the statement's parameter count once, so that no run asks for it again.
    void setStatement(sqlite3_stmt* statement);
    int parameterCount() const { return parameterCount_; }
    const std::string& query() const;
    void setQuery(std::string query) { query_ = std::make_shared<const std::string>(std::move(query)); }
    // The query text shared, not copied, with the result sets of every run.
    const std::shared_ptr<const std::string>& sharedQuery() const { return query_; }
    int64_t useCount() const { return useCount_; }
    void setUseCount(int64_t count) { useCount_ = count; }
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    std::string description() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int parameterCount_ = 0;
    std::shared_ptr<const std::string> query_;
    int64_t useCount_ = 0;
    bool inUse_ = false;
};

}  // namespace pos
