/*
 * Manages one prepared statement handle: setStatement() takes it over, and close(), which the
 * destructor also calls, finalises it.
 */
#include "core/sqldb/SQLStatement.h"

#include <cstdio>

namespace pos {

void SQLStatement::close() {
    if (statement_) sqlite3_finalize(statement_);
    // With the handle cleared, a second close() finalises nothing; the query text and use count
    // are kept.
    statement_ = nullptr;
    parameterCount_ = 0;
    inUse_ = false;
}

void SQLStatement::setStatement(sqlite3_stmt* statement) {
    statement_ = statement;
    parameterCount_ = statement ? sqlite3_bind_parameter_count(statement) : 0;
}

const std::string& SQLStatement::query() const {
    // Gives the returned reference a lasting object when no query was set.
    static const std::string none;
    return query_ ? *query_ : none;
}

std::string SQLStatement::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<SQLStatement: %p>", static_cast<const void*>(this));
    return std::string(head) + " " + std::to_string(useCount_) + " hit(s) for query " + query();
}

}  // namespace pos
