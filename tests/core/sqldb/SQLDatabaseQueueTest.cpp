// test-labels: threads
// The serial database queue shared by many threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "core/sqldb/SQLDatabaseQueue.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Paths.h"

using pos::SQLDatabase;
using pos::SQLDatabaseQueue;

namespace {

// Checks that blocks from several threads run one at a time through one shared queue, and that its
// transactions, save points, closing and failed opens give the expected answers. The fixture
// starts each of its tests from a deleted file and an empty items table. The database is reached
// only inside blocks passed to the queue; count() passes one too, so the tests call it after their
// own blocks have ended.
class SQLDatabaseQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (platform::Paths::documents() / "queue.db").string();
        std::filesystem::remove(path_);
        queue_ = SQLDatabaseQueue::databaseQueueWithPath(path_);
        ASSERT_TRUE(queue_);
        queue_->inDatabase([](SQLDatabase& db) {
            // Durability is not under test here; skipping the disk syncs keeps the test quick.
            auto rs = db.executeQuery("PRAGMA synchronous=OFF");
            ASSERT_TRUE(rs);
            rs->close();
            ASSERT_TRUE(db.executeUpdate("CREATE TABLE items (id INTEGER PRIMARY KEY, owner INTEGER, value TEXT)"));
        });
    }

    int count() {
        // Starts at -1 so that a block that never ran is not mistaken for an empty table.
        int rows = -1;
        queue_->inDatabase([&](SQLDatabase& db) { rows = db.intForQuery("SELECT count(*) FROM items"); });
        return rows;
    }

    std::string path_;
    std::shared_ptr<SQLDatabaseQueue> queue_;
};

TEST_F(SQLDatabaseQueueTest, ManyThreadsWriteAndReadThroughOneQueue) {
    constexpr int kThreads = 8;
    constexpr int kRowsEach = 40;
    std::vector<std::thread> threads;
    // The blocks only count failures, and the main thread asserts once after the joins.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; what is taken by
        // reference outlives the threads, as they are joined in this function.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                queue_->inDatabase([&](SQLDatabase& db) {
                    if (!db.executeUpdate("INSERT INTO items (owner, value) VALUES (?, ?)", t, std::to_string(i)))
                        ++failures;
                    // Reading back inside the same block sees this thread's own row.
                    if (db.intForQuery("SELECT count(*) FROM items WHERE owner = ?", t) != i + 1) ++failures;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(), kThreads * kRowsEach);
}

TEST_F(SQLDatabaseQueueTest, TransactionsFromManyThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                queue_->inTransaction([&](SQLDatabase& db, bool& rollback) {
                    db.executeUpdate("INSERT INTO items (owner, value) VALUES (?, 'a')", t);
                    db.executeUpdate("INSERT INTO items (owner, value) VALUES (?, 'b')", t);
                    rollback = (i % 2) == 1;  // every second transaction is undone
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // In each of the 4 threads the 5 transactions with an even i are kept, with two rows each: 40
    // rows. A transaction undone by halves, or together with another thread's, would change the
    // number.
    EXPECT_EQ(count(), 4 * 5 * 2);
}

TEST_F(SQLDatabaseQueueTest, SavePointRollsBackAndCloseReopens) {
    auto error = queue_->inSavePoint([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO items (owner, value) VALUES (1, 'undone')");
        rollback = true;
    });
    EXPECT_FALSE(error);
    queue_->inDeferredTransaction([](SQLDatabase& db, bool&) {
        db.executeUpdate("INSERT INTO items (owner, value) VALUES (2, 'kept')");
    });
    EXPECT_EQ(count(), 1);

    queue_->close();
    EXPECT_EQ(count(), 1);  // the file is opened again
}

TEST(SQLDatabaseQueueOpenTest, UnopenableFileYieldsNoQueue) {
    const auto missing = (platform::Paths::documents() / "no-such-folder" / "x.db").string();
    EXPECT_FALSE(SQLDatabaseQueue::databaseQueueWithPath(missing));
    // Read-only opening does not create a file, so an absent one yields no queue, whereas the
    // default flags create it, as the fixture relies on.
    EXPECT_FALSE(SQLDatabaseQueue::databaseQueueWithPath(
        (platform::Paths::documents() / "absent.db").string(), SQLITE_OPEN_READONLY));
    // Having no path is not a failure: the queue opens a database that answers queries.
    auto memory = SQLDatabaseQueue::databaseQueueWithPath(std::nullopt);
    ASSERT_TRUE(memory);
    int value = 0;
    memory->inDatabase([&](SQLDatabase& db) { value = db.intForQuery("SELECT 7"); });
    EXPECT_EQ(value, 7);
}

}  // namespace
