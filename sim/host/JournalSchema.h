#pragma once
// The payment host's journal schema: its tables, and what a journal file written by an earlier
// release gets to match them (columns, indexes, the operator index's day totals and their
// triggers), each migration in one transaction.
struct sqlite3;

namespace sim {

class JournalSchema {
public:
    // Creates what is missing and migrates what is old; false when it could not.
    [[nodiscard]] static bool create(sqlite3* db);

private:
    static bool hasColumn(sqlite3* db, const char* table, const char* column, bool& has);
    // Adds the column by `migration` when the table lacks it, then runs `schema` (indexes,
    // triggers); both in one transaction.
    static bool addColumnAndSchema(sqlite3* db, const char* table, const char* column, const char* migration,
                                   const char* schema);
};

}  // namespace sim
