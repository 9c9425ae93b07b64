/*
 * Declares the pool's interface and the state behind it: two lists of shared databases, the serial
 * queue that guards them, and the settings read when a database is handed out. Callers either
 * borrow with db() and give back with pushDatabaseBackInPool(), or pass a block to a method that
 * does both. A database borrowed by hand stays counted as in use until it is pushed back or all
 * are released.
 */
#pragma once
// A set of databases on one file, handed out one per use and taken back afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLDatabasePoolDelegate.h"
#include "platform/foundation/DispatchQueue.h"

namespace pos {

class SQLDatabasePool {
    struct Private {};

public:
    static constexpr int kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

    static std::shared_ptr<SQLDatabasePool> databasePoolWithPath(std::optional<std::string> path,
                                                                 int flags = kDefaultOpenFlags);
    SQLDatabasePool(Private, std::optional<std::string> path, int flags);

    // Runs the block on the lock queue and returns once it has run, which is why callers can
    // capture their locals by reference.
    void executeLocked(const std::function<void()>& block);
    // An open database for one caller; null when the maximum is reached or opening fails.
    std::shared_ptr<SQLDatabase> db();
    // NO (and logged) when the database is already idle in the pool.
    bool pushDatabaseBackInPool(const std::shared_ptr<SQLDatabase>& database);
    size_t countOfCheckedInDatabases();
    size_t countOfCheckedOutDatabases();
    // Idle and lent databases together, by list membership; no connection is tested.
    size_t countOfOpenDatabases();
    void releaseAllDatabases();

    void inDatabase(const std::function<void(SQLDatabase&)>& block);
    // The block sets rollback to steer how the transaction ends. The two methods below call this
    // with deferred fixed to true or false.
    void beginTransaction(bool deferred, const std::function<void(SQLDatabase&, bool& rollback)>& block);
    void inDeferredTransaction(const std::function<void(SQLDatabase&, bool& rollback)>& block);
    void inTransaction(const std::function<void(SQLDatabase&, bool& rollback)>& block);
    std::optional<platform::Error> inSavePoint(const std::function<void(SQLDatabase&, bool& rollback)>& block);

    const std::optional<std::string>& path() const { return path_; }
    // The path is read when the pool creates a database, so a new one applies to later creations;
    // databases already in the lists are reused as they are.
    void setPath(std::optional<std::string> path) { path_ = std::move(path); }
    std::weak_ptr<SQLDatabasePoolDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SQLDatabasePoolDelegate> delegate) { delegate_ = std::move(delegate); }
    uint64_t maximumNumberOfDatabasesToCreate() const { return maximumNumberOfDatabasesToCreate_; }
    // Checked only when a new database would be made. Lowering it closes nothing, and idle
    // databases are still handed out.
    void setMaximumNumberOfDatabasesToCreate(uint64_t maximum) { maximumNumberOfDatabasesToCreate_ = maximum; }
    int openFlags() const { return openFlags_; }

private:
    std::optional<std::string> path_;
    std::shared_ptr<platform::DispatchQueue> lockQueue_;
    // A database is in at most one of these two lists between locked blocks: idle here, or lent
    // out in the next.
    std::vector<std::shared_ptr<SQLDatabase>> databaseInPool_;
    std::vector<std::shared_ptr<SQLDatabase>> databaseOutPool_;
    // Weak, so the pool does not keep its delegate alive.
    std::weak_ptr<SQLDatabasePoolDelegate> delegate_;
    uint64_t maximumNumberOfDatabasesToCreate_ = 0;  // 0: no limit
    int openFlags_;
};

}  // namespace pos
