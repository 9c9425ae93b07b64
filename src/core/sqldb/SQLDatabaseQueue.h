#pragma once
// One database reached only through a serial dispatch queue, so that many threads can share it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/sqldb/SQLDatabase.h"
#include "platform/foundation/DispatchQueue.h"

namespace pos {

class SQLDatabaseQueue {
    struct Private {};

public:
    static constexpr int kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

    // Null (and logged) when the database cannot be opened. No path: an in-memory database.
    static std::shared_ptr<SQLDatabaseQueue> databaseQueueWithPath(std::optional<std::string> path,
                                                                   int flags = kDefaultOpenFlags);
    SQLDatabaseQueue(Private, std::optional<std::string> path, int flags, std::shared_ptr<SQLDatabase> database);
    ~SQLDatabaseQueue();

    // Closes the database; the next use opens it again.
    void close();
    // Runs the block with the database, on the queue, and returns when it has run.
    void inDatabase(const std::function<void(SQLDatabase&)>& block);
    void beginTransaction(bool deferred, const std::function<void(SQLDatabase&, bool& rollback)>& block);
    void inDeferredTransaction(const std::function<void(SQLDatabase&, bool& rollback)>& block);
    void inTransaction(const std::function<void(SQLDatabase&, bool& rollback)>& block);
    std::optional<platform::Error> inSavePoint(const std::function<void(SQLDatabase&, bool& rollback)>& block);

    const std::optional<std::string>& path() const { return path_; }
    void setPath(std::optional<std::string> path) { path_ = std::move(path); }
    int openFlags() const { return openFlags_; }

private:
    // The database, reopened after close; null when it cannot be opened. Runs on the queue.
    std::shared_ptr<SQLDatabase> database();

    std::optional<std::string> path_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::shared_ptr<SQLDatabase> db_;
    int openFlags_;
};

}  // namespace pos
