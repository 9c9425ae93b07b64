#pragma once
// A second connection to a journal file that takes it whole (no read, no write) until let go:
// what another program holding the journal looks like to the one whose read then fails.
#include <sqlite3.h>

#include <string>

namespace simtest {

class JournalLock {
public:
    explicit JournalLock(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~JournalLock() {
        letGo();
        sqlite3_close(db_);
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    bool hold() { return held_ = run("BEGIN EXCLUSIVE"); }
    void letGo() {
        if (held_) run("ROLLBACK");
        held_ = false;
    }
    bool held() const { return held_; }
    // Runs one statement on this connection (a test changes the schema under the host with it).
    bool run(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:

    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace simtest
