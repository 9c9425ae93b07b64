// The database pool handing out and taking back databases.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sqldb/SQLDatabasePool.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Paths.h"

using pos::SQLDatabase;
using pos::SQLDatabasePool;

namespace {

// Checks how the pool counts, reuses, limits and closes its databases. The set-up creates table t
// through inDatabase, which leaves one open idle database in the pool, so a fixture test either
// counts from that one or calls releaseAllDatabases first to start from none. A database taken
// with db() stays counted as handed out until pushDatabaseBackInPool, while inDatabase and the
// transaction calls give theirs back by themselves. A delegate can refuse a new or an idle
// database.
class SQLDatabasePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (platform::Paths::documents() / "pool.db").string();
        std::filesystem::remove(path_);
        pool_ = SQLDatabasePool::databasePoolWithPath(path_);
        pool_->inDatabase([](SQLDatabase& db) { ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (v INTEGER)")); });
    }
    std::string path_;
    std::shared_ptr<SQLDatabasePool> pool_;
};

TEST_F(SQLDatabasePoolTest, HandsOutAndTakesBackTheSameDatabase) {
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    auto first = pool_->db();
    ASSERT_TRUE(first);
    EXPECT_EQ(pool_->countOfCheckedOutDatabases(), 1u);
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 0u);
    auto second = pool_->db();  // no limit: a second connection on the same file
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->executeUpdate("INSERT INTO t VALUES (1)"));
    // The insert was committed on its own, so the second connection finds it in the shared file.
    EXPECT_EQ(second->intForQuery("SELECT count(*) FROM t"), 1);
    EXPECT_TRUE(pool_->pushDatabaseBackInPool(first));
    EXPECT_TRUE(pool_->pushDatabaseBackInPool(second));
    EXPECT_EQ(pool_->countOfOpenDatabases(), 2u);
    EXPECT_EQ(pool_->db(), second);  // the last idle one comes out first
    // The database taken on the line before is still handed out, so the count of 0 shows that
    // releasing drops databases in use as well as idle ones.
    pool_->releaseAllDatabases();
    EXPECT_EQ(pool_->countOfOpenDatabases(), 0u);
}

TEST_F(SQLDatabasePoolTest, MaximumOfOneAndDoublePushBack) {
    // Drops the idle database from the set-up, so that the maximum is tried against a newly
    // created one.
    pool_->releaseAllDatabases();
    pool_->setMaximumNumberOfDatabasesToCreate(1);
    auto only = pool_->db();
    ASSERT_TRUE(only);
    // One is out and the maximum is 1: the answer is an empty pointer, not a wait.
    EXPECT_FALSE(pool_->db());
    EXPECT_TRUE(pool_->pushDatabaseBackInPool(only));
    EXPECT_FALSE(pool_->pushDatabaseBackInPool(only));  // already idle
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    auto again = pool_->db();
    EXPECT_EQ(again, only);
    EXPECT_TRUE(again->goodConnection());  // still the same open connection
    EXPECT_TRUE(pool_->pushDatabaseBackInPool(nullptr));
}

// Answers the pool with the opposite of refuse, which a test can flip between calls.
struct RefusingDelegate : pos::SQLDatabasePoolDelegate {
    bool refuse = true;
    int added = 0;
    bool databasePoolShouldAddDatabaseToPool(SQLDatabasePool&, SQLDatabase&) override { return !refuse; }
    void databasePoolDidAddDatabase(SQLDatabasePool&, SQLDatabase&) override { ++added; }
};

TEST_F(SQLDatabasePoolTest, DelegateMayRefuseANewDatabase) {
    pool_->releaseAllDatabases();
    auto delegate = std::make_shared<RefusingDelegate>();
    pool_->setDelegate(delegate);
    EXPECT_FALSE(pool_->db());
    EXPECT_EQ(pool_->countOfOpenDatabases(), 0u);
    delegate->refuse = false;
    auto database = pool_->db();
    ASSERT_TRUE(database);
    EXPECT_EQ(delegate->added, 1);
    pool_->pushDatabaseBackInPool(database);
    pool_->db();
    EXPECT_EQ(delegate->added, 1);  // told only of new databases
}

// A refused idle database leaves the pool closed instead of counting as handed out for ever,
// which under a maximum would leave the pool unable to hand out anything again.
TEST_F(SQLDatabasePoolTest, ARefusedIdleDatabaseLeavesThePool) {
    pool_->setMaximumNumberOfDatabasesToCreate(1);
    auto delegate = std::make_shared<RefusingDelegate>();
    delegate->refuse = true;
    pool_->setDelegate(delegate);
    ASSERT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    EXPECT_FALSE(pool_->db());
    EXPECT_EQ(pool_->countOfOpenDatabases(), 0u);
    delegate->refuse = false;
    auto fresh = pool_->db();
    ASSERT_TRUE(fresh);
    // The table is still there because it lives in the file; only the refused connection was
    // closed.
    EXPECT_EQ(fresh->intForQuery("SELECT count(*) FROM t"), 0);
    EXPECT_EQ(delegate->added, 1);
}

TEST_F(SQLDatabasePoolTest, TransactionsAndSavePointsPushTheDatabaseBack) {
    pool_->inTransaction([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (1)");
        rollback = true;
    });
    pool_->inDeferredTransaction([](SQLDatabase& db, bool&) { db.executeUpdate("INSERT INTO t VALUES (2)"); });
    // Rows 1 and 3 are undone and row 2 is committed, because its block leaves rollback untouched,
    // so the sum below is 2. A rollback that the block asks for is not an error.
    auto error = pool_->inSavePoint([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (3)");
        rollback = true;
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(pool_->countOfCheckedOutDatabases(), 0u);
    int sum = 0;
    pool_->inDatabase([&](SQLDatabase& db) { sum = db.intForQuery("SELECT sum(v) FROM t"); });
    EXPECT_EQ(sum, 2);
}

// SQLite creates a missing file but not a missing folder, so the open fails, and the failed
// database must not stay in the count.
TEST(SQLDatabasePoolOpenTest, UnopenableFileHandsOutNothing) {
    auto pool = SQLDatabasePool::databasePoolWithPath(
        (platform::Paths::documents() / "missing-folder" / "x.db").string());
    EXPECT_FALSE(pool->db());
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
}

}  // namespace
