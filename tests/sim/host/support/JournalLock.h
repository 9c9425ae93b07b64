#pragma once
// A second connection to a journal file, as another program would open it, that holds the
// journal (whole, its writes or a read of it) until let go.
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
    // Takes only the write lock until let go: the host may still read.
    bool holdWrites() { return held_ = run("BEGIN IMMEDIATE"); }
    // Holds a read of the journal until let go: the host may still write, but its commit waits
    // for the read to end.
    bool holdRead() {
        held_ = run("BEGIN");
        return held_ && run("SELECT COUNT(*) FROM trades");
    }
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
