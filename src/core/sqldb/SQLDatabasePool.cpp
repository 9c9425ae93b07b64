/*
 * Lends open databases to callers from an idle list and makes a new one when that list is empty.
 * db() moves a database to the out list, and pushDatabaseBackInPool() moves it back. Both lists
 * are read and changed inside executeLocked(), on one serial queue, while the callers' blocks run
 * outside it, so several blocks can work at once on different databases. inDatabase(), the
 * transaction methods and inSavePoint() wrap this borrow, run and return order, and skip the block
 * when no database can be had.
 */
#include "core/sqldb/SQLDatabasePool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/sqldb/SQLSavePointSequence.h"

namespace pos {

std::shared_ptr<SQLDatabasePool> SQLDatabasePool::databasePoolWithPath(std::optional<std::string> path, int flags) {
    // make_shared needs a public constructor; the Private tag it takes has a type that code
    // outside the class cannot name.
    return std::make_shared<SQLDatabasePool>(Private{}, std::move(path), flags);
}

SQLDatabasePool::SQLDatabasePool(Private, std::optional<std::string> path, int flags)
    : path_(std::move(path)), openFlags_(flags) {
    // The pointer makes the label differ between live pools. The fixed text takes 24 characters,
    // so a pointer printed as 18 (0x and 16 digits) still fits, and snprintf cuts a longer one
    // short.
    char label[64];
    std::snprintf(label, sizeof label, "sqldb.<SQLDatabasePool: %p>", static_cast<void*>(this));
    lockQueue_ = platform::DispatchQueue::serial(label);
}

void SQLDatabasePool::executeLocked(const std::function<void()>& block) { lockQueue_->sync(block); }

std::shared_ptr<SQLDatabase> SQLDatabasePool::db() {
    std::shared_ptr<SQLDatabase> handedOut;
    // Each early return leaves only the lambda and keeps handedOut null, which is what the caller
    // then gets.
    executeLocked([&] {
        std::shared_ptr<SQLDatabase> database;
        bool isNew = false;
        if (!databaseInPool_.empty()) {
            // The database returned last goes out first: after A and then B come back, the next
            // caller gets B.
            database = databaseInPool_.back();
            databaseInPool_.pop_back();
            databaseOutPool_.push_back(database);
        } else {
            // The idle list is empty here, so the count is that of the databases in use. With a
            // maximum of 3, a call with 2 out makes the third, and a call with 3 out is logged and
            // gets null.
            const uint64_t count = databaseInPool_.size() + databaseOutPool_.size();
            if (maximumNumberOfDatabasesToCreate_ != 0 && count >= maximumNumberOfDatabasesToCreate_) {
                SQLDatabase::logger().log("Maximum number of databases (%ld) has already been reached!",
                                          static_cast<long>(count));
                return;
            }
            database = SQLDatabase::databaseWithPath(path_);
            isNew = true;
        }
        // An idle database is normally still open; opening it again keeps that connection.
        if (!database->openWithFlags(openFlags_)) {
            SQLDatabase::logger().log("Could not open up the database at path %s", path_ ? path_->c_str() : "(null)");
            // A reused database was already moved to the out list above and must leave it again;
            // for a new one this does nothing. Being in neither list, it no longer counts toward
            // the maximum.
            std::erase(databaseOutPool_, database);
            return;
        }
        // The delegate is asked on every hand-out, for reused databases too, and inside the locked
        // block. An expired or unset delegate counts as consent.
        auto delegate = delegate_.lock();
        if (delegate && !delegate->databasePoolShouldAddDatabaseToPool(*this, *database)) {
            database->close();
            std::erase(databaseOutPool_, database);
            return;
        }
        // A reused database is already in the out list; a new one enters it only now, after it has
        // opened and been accepted. The delegate hears of an addition just for new ones.
        if (std::find(databaseOutPool_.begin(), databaseOutPool_.end(), database) == databaseOutPool_.end()) {
            databaseOutPool_.push_back(database);
            if (isNew && delegate) delegate->databasePoolDidAddDatabase(*this, *database);
        }
        handedOut = database;
    });
    return handedOut;
}

bool SQLDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<SQLDatabase>& database) {
    // Null counts as accepted, so there is nothing to return and nothing is logged.
    if (!database) return true;
    bool accepted = true;
    executeLocked([&] {
        // A second entry for the same database would let db() hand it to two callers at once.
        if (std::find(databaseInPool_.begin(), databaseInPool_.end(), database) != databaseInPool_.end()) {
            SQLDatabase::logger().log("Database already in pool: The SQLDatabase being put back into the pool is "
                                      "already present in the pool");
            accepted = false;
            return;
        }
        databaseInPool_.push_back(database);
        std::erase(databaseOutPool_, database);
    });
    return accepted;
}

size_t SQLDatabasePool::countOfCheckedInDatabases() {
    size_t count = 0;
    executeLocked([&] { count = databaseInPool_.size(); });
    return count;
}

size_t SQLDatabasePool::countOfCheckedOutDatabases() {
    size_t count = 0;
    executeLocked([&] { count = databaseOutPool_.size(); });
    return count;
}

size_t SQLDatabasePool::countOfOpenDatabases() {
    size_t count = 0;
    // Both sizes are read in one block, so a database moving between the lists is neither missed
    // nor counted twice.
    executeLocked([&] { count = databaseInPool_.size() + databaseOutPool_.size(); });
    return count;
}

// Drops the pool's references without closing anything itself. A database still with a caller
// lives on through that caller's pointer and joins the idle list when it is given back.
void SQLDatabasePool::releaseAllDatabases() {
    executeLocked([&] {
        databaseInPool_.clear();
        databaseOutPool_.clear();
    });
}

void SQLDatabasePool::inDatabase(const std::function<void(SQLDatabase&)>& block) {
    // The database stays in the out list while the block runs, so a nested call on the same pool
    // borrows a different one.
    auto database = db();
    if (!database) return;
    block(*database);
    pushDatabaseBackInPool(database);
}

void SQLDatabasePool::beginTransaction(bool deferred, const std::function<void(SQLDatabase&, bool&)>& block) {
    auto database = db();
    if (!database) return;
    runTransactionSequence(*database, deferred, block);
    pushDatabaseBackInPool(database);
}

void SQLDatabasePool::inDeferredTransaction(const std::function<void(SQLDatabase&, bool&)>& block) {
    beginTransaction(true, block);
}

void SQLDatabasePool::inTransaction(const std::function<void(SQLDatabase&, bool&)>& block) {
    beginTransaction(false, block);
}

std::optional<platform::Error> SQLDatabasePool::inSavePoint(const std::function<void(SQLDatabase&, bool&)>& block) {
    // Shared by all pools in the process, so no two calls here use the same save point name:
    // savePoint1, then savePoint2, and so on.
    static std::atomic<long> counter{0};
    auto database = db();
    // An empty result also stands for no database, in which case the block did not run.
    if (!database) return std::nullopt;
    auto error = runSavePointSequence(*database, "savePoint" + std::to_string(++counter), block);
    pushDatabaseBackInPool(database);
    return error;
}

}  // namespace pos
