/*
 * Runs every block on one serial queue against a single database, so blocks from different threads
 * take turns. The factory opens the database up front; close() drops it, and database() opens a
 * fresh one at the next use. Each public method enters the queue first and fetches the database
 * inside it, because db_ may be replaced between two blocks. When reopening fails, the block is
 * skipped.
 */
#include "core/sqldb/SQLDatabaseQueue.h"

#include <atomic>
#include <cstdio>

#include "core/sqldb/SQLSavePointSequence.h"

namespace pos {

std::shared_ptr<SQLDatabaseQueue> SQLDatabaseQueue::databaseQueueWithPath(std::optional<std::string> path,
                                                                          int flags) {
    auto database = SQLDatabase::databaseWithPath(path);
    // Opening before the queue object exists means a caller that gets a non-null queue starts with
    // an open database.
    if (!database->openWithFlags(flags)) {
        SQLDatabase::logger().log("Could not create database queue for path %s", path ? path->c_str() : "(null)");
        return nullptr;
    }
    return std::make_shared<SQLDatabaseQueue>(Private{}, std::move(path), flags, std::move(database));
}

SQLDatabaseQueue::SQLDatabaseQueue(Private, std::optional<std::string> path, int flags,
                                   std::shared_ptr<SQLDatabase> database)
    : path_(std::move(path)), db_(std::move(database)), openFlags_(flags) {
    char label[64];
    std::snprintf(label, sizeof label, "sqldb.<SQLDatabaseQueue: %p>", static_cast<void*>(this));
    queue_ = platform::DispatchQueue::serial(label);
}

SQLDatabaseQueue::~SQLDatabaseQueue() {
    // Null after close(), when there is nothing left to close.
    if (db_) db_->close();
}

void SQLDatabaseQueue::close() {
    // Going through the queue lets blocks that are already running finish before the connection
    // closes.
    queue_->sync([this] {
        if (db_) db_->close();
        // A null db_ is what tells database() to open a new one.
        db_.reset();
    });
}

std::shared_ptr<SQLDatabase> SQLDatabaseQueue::database() {
    if (!db_) {
        // Uses the current path_, so a path set while the database is open takes effect after the
        // next close().
        auto database = SQLDatabase::databaseWithPath(path_);
        if (!database->openWithFlags(openFlags_)) {
            SQLDatabase::logger().log("SQLDatabaseQueue could not reopen database for path %s",
                                      path_ ? path_->c_str() : "(null)");
            return nullptr;
        }
        // Stored only once open, so a failed attempt leaves db_ null and the next use tries again.
        db_ = std::move(database);
    }
    return db_;
}

void SQLDatabaseQueue::inDatabase(const std::function<void(SQLDatabase&)>& block) {
    queue_->sync([&] {
        auto database = this->database();
        if (!database) return;
        block(*database);
        // A result set that outlives the block could be stepped outside the queue, while another
        // block uses the same connection. It is only logged here, not closed.
        if (database->hasOpenResultSets())
            SQLDatabase::logger().log("Warning: there is at least one open result set around after performing "
                                      "[SQLDatabaseQueue inDatabase:]");
    });
}

void SQLDatabaseQueue::beginTransaction(bool deferred,
                                        const std::function<void(SQLDatabase&, bool&)>& block) {
    // The whole sequence is one queue block, so no other caller's statements can fall between its
    // start and its end.
    queue_->sync([&] {
        auto database = this->database();
        if (!database) return;
        runTransactionSequence(*database, deferred, block);
    });
}

void SQLDatabaseQueue::inDeferredTransaction(const std::function<void(SQLDatabase&, bool&)>& block) {
    beginTransaction(true, block);
}

void SQLDatabaseQueue::inTransaction(const std::function<void(SQLDatabase&, bool&)>& block) {
    beginTransaction(false, block);
}

std::optional<platform::Error> SQLDatabaseQueue::inSavePoint(const std::function<void(SQLDatabase&, bool&)>& block) {
    // Shared by all queues in the process, and separate from the pool's own counter.
    static std::atomic<long> counter{0};
    // Filled in by reference, which works because sync returns after the block has run. It stays
    // empty when the database cannot be opened.
    std::optional<platform::Error> error;
    queue_->sync([&] {
        auto database = this->database();
        if (!database) return;
        error = runSavePointSequence(*database, "savePoint" + std::to_string(++counter), block);
    });
    return error;
}

}  // namespace pos
