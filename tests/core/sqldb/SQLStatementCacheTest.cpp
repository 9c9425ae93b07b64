// The statement cache's fast path: once a statement is cached, running it again with
// arguments of fixed size goes to the heap only for SQLite's own work, never for the
// wrapper's; and result sets leave the connection's open list however they end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Paths.h"

namespace {

std::atomic<long> cppAllocations{0};

}  // namespace

// Every C++ allocation of this test binary is counted (SQLite allocates with malloc, which
// is not counted). The replacements pair malloc with free, which the compiler cannot see
// through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    cppAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using pos::SQLDatabase;

const char* kInsert = "INSERT INTO notes (id, amount, note) VALUES (?, ?, ?)";
const char* kSelect = "SELECT amount FROM notes WHERE id = ?";

class SQLStatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = platform::Paths::documents() / "cache.db";
        std::filesystem::remove(path);
        db_ = SQLDatabase::databaseWithPath(path.string());
        ASSERT_TRUE(db_->open());
        db_->setShouldCacheStatements(true);
        ASSERT_TRUE(db_->executeUpdate("CREATE TABLE notes (id INTEGER PRIMARY KEY, amount INTEGER, note TEXT)"));
    }
    void TearDown() override { EXPECT_TRUE(db_->close()); }

    std::shared_ptr<SQLDatabase> db_;
};

TEST_F(SQLStatementCacheTest, CachedRunsDoNotAllocate) {
    // The first runs prepare and cache the statements.
    ASSERT_TRUE(db_->executeUpdate(kInsert, 0, 0, "short"));
    auto warm = db_->executeQuery(kSelect, 0);
    ASSERT_TRUE(warm && warm->next());
    warm->close();
    warm.reset();

    const long before = cppAllocations.load();
    bool allRan = true;
    long sum = 0;
    for (int i = 1; i <= 50; ++i) {
        allRan = db_->executeUpdate(kInsert, i, i * 3, "short") && allRan;
        auto rs = db_->executeQuery(kSelect, i);
        if (rs && rs->next()) sum += rs->intForColumnIndex(0);
        if (rs) rs->close();
    }
    const long allocations = cppAllocations.load() - before;
    EXPECT_TRUE(allRan);
    EXPECT_EQ(sum, 3 * 50 * 51 / 2);
    EXPECT_EQ(allocations, 0);
}

// A result set moved to no database leaves the open list at once: the connection never
// reaches it again, even after it is gone.
TEST_F(SQLStatementCacheTest, ResultSetsLeaveTheOpenListHoweverTheyEnd) {
    ASSERT_TRUE(db_->executeUpdate(kInsert, 1, 3, "a"));
    auto detached = db_->executeQuery(kSelect, 1);
    auto dropped = db_->executeQuery(kSelect, 1);
    auto kept = db_->executeQuery(kSelect, 1);
    ASSERT_TRUE(detached && dropped && kept);
    EXPECT_TRUE(db_->hasOpenResultSets());

    detached->setParentDB(nullptr);
    detached.reset();
    dropped.reset();  // closes itself
    EXPECT_TRUE(db_->hasOpenResultSets());
    ASSERT_TRUE(kept->next());
    db_->closeOpenResultSets();
    EXPECT_FALSE(db_->hasOpenResultSets());
    EXPECT_FALSE(kept->next());
}

}  // namespace

namespace {

// A closed result set still answers its SQL, whether the cache keeps its statement or not;
// one that ran an uncached statement finalises it at close, so the connection holds no
// statement of it while the result set itself is still held.
TEST_F(SQLStatementCacheTest, ClosedResultSetsKeepTheirSqlAndLetUncachedStatementsGo) {
    ASSERT_TRUE(db_->executeUpdate(kInsert, 1, 3, "a"));
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "uncached");
        db_->setShouldCacheStatements(cached);
        db_->clearCachedStatements();
        auto rs = db_->executeQuery(kSelect, 1);
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->intForColumnIndex(0), 3);
        rs->close();
        EXPECT_FALSE(rs->statement());
        EXPECT_FALSE(rs->next());
        EXPECT_EQ(rs->query(), kSelect);
        EXPECT_EQ(sqlite3_next_stmt(db_->sqliteHandle(), nullptr) != nullptr, cached);
        // The statement runs again, from the cache or prepared anew; the closed result set
        // ending meanwhile leaves the new run's row alone.
        auto again = db_->executeQuery(kSelect, 1);
        ASSERT_TRUE(again && again->next());
        rs.reset();
        EXPECT_EQ(again->intForColumnIndex(0), 3);
        EXPECT_FALSE(again->next());
    }
}

}  // namespace
