// The SQLite wrapper against a real database file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <sys/stat.h>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "core/sqldb/SQLStatement.h"
#include "platform/foundation/Paths.h"

using pos::SQLDatabase;
using pos::SQLResultSet;
using pos::SQLValue;
using platform::Bytes;

namespace {

// Runs the wrapper over the real SQLite library: typed arguments written and read back, statement
// caching, transactions, error answers, locking, file permissions and lifetime. The fixture
// deletes data.db, opens it and creates TransferRecords before each of its tests, then expects
// close() to succeed. Changes go in through executeUpdate; rows come out through a result set,
// which holds its statement until the rows run out, a step fails or it is closed. The last two
// tests make their own databases, as they check the files on disk and the moment a database ends.
const char* kCreateTransferRecords =
    "CREATE TABLE IF NOT EXISTS TransferRecords (transfer_record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "transNO TEXT, amount INTEGER, bigAmount INTEGER, rate REAL, ratio REAL, photo BLOB, note TEXT, "
    "flag INTEGER, stamp REAL, count INTEGER, bankName TEXT, empty BLOB)";
// Twelve placeholders, one for each column except the auto-numbered key; the bind count test
// passes eleven values on purpose.
const char* kInsertTransferRecord =
    "INSERT INTO TransferRecords (transNO, amount, bigAmount, rate, ratio, photo, note, flag, stamp, count, "
    "bankName, empty) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

class SQLDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (platform::Paths::documents() / "data.db").string();
        std::filesystem::remove(path_);
        db_ = SQLDatabase::databaseWithPath(path_);
        ASSERT_TRUE(db_->open());
        ASSERT_TRUE(db_->executeUpdate(kCreateTransferRecords));
    }
    void TearDown() override {
        // The pointer is empty when a test has already closed and reset its database. A test may
        // also end with the database closed but still held, since closing twice answers true.
        if (db_) {
            EXPECT_TRUE(db_->close());
        }
    }

    // The result set behind this query is closed before it returns, so calling it between steps
    // leaves nothing open.
    int rowCount() { return db_->intForQuery("SELECT count(*) FROM TransferRecords"); }

    std::string path_;
    std::shared_ptr<SQLDatabase> db_;
};

TEST_F(SQLDatabaseTest, FreshTableAnswersNoRowAndClosesTheResultSet) {
    auto rs = db_->executeQuery("select * from TransferRecords");
    ASSERT_TRUE(rs);
    EXPECT_TRUE(db_->hasOpenResultSets());
    // Running out of rows lets go of the statement without a call to close(); with an empty table
    // the first step already does so.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->statement());
    EXPECT_FALSE(db_->hasOpenResultSets());
}

TEST_F(SQLDatabaseTest, InsertsEveryKindOfArgumentAndReadsItBackByNameAndIndex) {
    // The zero bytes at the start and in the middle would cut the value short if it were stored as
    // text up to the first zero.
    const Bytes photo = {0x00, 0xFF, 0x10, 0x00, 0x7F};
    // Each argument has a C++ type of its own to bind. 9000000000 does not fit in 32 bits, so it
    // shows that the 64-bit path is kept, and 0.25 and 1.5 are exact in binary, so they come back
    // equal even through float.
    ASSERT_TRUE(db_->executeUpdate(kInsertTransferRecord, "6222 0001", 1234, int64_t(9000000000LL), 0.25, 1.5f,
                                   photo, nullptr, true, platform::Date(1700000000.5), 7u, "中国银行", Bytes()));
    EXPECT_EQ(db_->lastInsertRowId(), 1);
    EXPECT_EQ(db_->changes(), 1);

    auto rs = db_->executeQuery("SELECT * FROM TransferRecords");
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next());
    // Column names are matched whatever their case: the table declares transfer_record_id and
    // transNO.
    EXPECT_EQ(rs->intForColumn("TRANSFER_RECORD_ID"), 1);
    EXPECT_EQ(rs->stringForColumn("TRANSNO"), "6222 0001");
    EXPECT_EQ(rs->intForColumn("amount"), 1234);
    EXPECT_EQ(rs->longForColumn("bigAmount"), 9000000000LL);
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("rate"), 0.25);
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("ratio"), 1.5);
    EXPECT_EQ(rs->dataForColumn("photo"), photo);
    EXPECT_TRUE(rs->columnIsNull("note"));
    EXPECT_EQ(rs->stringForColumn("note"), std::nullopt);  // NULL is none, not ""
    EXPECT_TRUE(rs->boolForColumn("flag"));
    // Without a date formatter a date is stored as a number of seconds, so the half second
    // survives in the REAL column.
    EXPECT_EQ(rs->dateForColumn("stamp"), platform::Date(1700000000.5));
    EXPECT_EQ(rs->intForColumn("count"), 7);
    EXPECT_EQ(rs->stringForColumn("bankName"), "中国银行");
    EXPECT_EQ(rs->dataForColumn("empty"), Bytes());  // a zero-length blob, not NULL
    EXPECT_FALSE(rs->columnIsNull("empty"));

    const int noteIndex = rs->columnIndexForName("note");
    EXPECT_EQ(rs->columnNameForIndex(noteIndex), "note");
    // Indexes start at 0 with the key column, which puts transNO at 1 and amount at 2. An index
    // outside the row, such as -1 below, answers none.
    EXPECT_EQ(rs->stringForColumnIndex(1), "6222 0001");
    EXPECT_EQ((*rs)[2], SQLValue(int64_t(1234)));
    EXPECT_EQ((*rs)["rate"], SQLValue(0.25));
    EXPECT_EQ((*rs)["photo"], SQLValue(photo));
    EXPECT_TRUE((*rs)["note"].isNull());
    EXPECT_EQ(rs->stringForColumnIndex(-1), std::nullopt);

    auto row = rs->resultDictionary();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at("transNO"), SQLValue("6222 0001"));
    // resultDictionary keeps the names as the table declares them, while resultDict lower-cases
    // them, so the same column is found under transNO in one and transno in the other.
    auto lower = rs->resultDict();
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->at("transno"), SQLValue("6222 0001"));
    std::map<std::string, std::string> texts;
    rs->kvcMagic([&](const std::string& name, const std::string& value) { texts[name] = value; });
    EXPECT_EQ(texts.at("bankName"), "中国银行");
    EXPECT_EQ(texts.count("note"), 0u);  // NULL columns are left alone
    // True means that the last step gave a row, not that another follows: only one row was
    // inserted, and the next step answers false.
    EXPECT_TRUE(rs->hasAnotherRow());
    EXPECT_FALSE(rs->next());
}

TEST_F(SQLDatabaseTest, UnknownColumnNameAnswersZeroAndNone) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO, amount) VALUES (?, ?)", "1", 5));
    auto rs = db_->executeQuery("SELECT * FROM TransferRecords");
    ASSERT_TRUE(rs && rs->next());
    // An unknown name gets index -1, and the typed getters turn that into 0 or none instead of
    // failing.
    EXPECT_EQ(rs->columnIndexForName("nosuch"), -1);
    EXPECT_EQ(rs->intForColumn("nosuch"), 0);
    EXPECT_EQ(rs->stringForColumn("nosuch"), std::nullopt);
    EXPECT_EQ(rs->dataForColumn("nosuch"), std::nullopt);
    rs->close();
}

TEST_F(SQLDatabaseTest, DeleteByKeyBindsAnIntegerAndSucceedsWithoutMatch) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "a"));
    // No row has key 42, yet the answer is true: success means that the statement ran, not that it
    // changed a row.
    EXPECT_TRUE(db_->executeUpdate("DELETE FROM TransferRecords WHERE transfer_record_id = ?", 42));
    EXPECT_EQ(rowCount(), 1);
    // The table is new, so auto-numbering gave its first row key 1.
    EXPECT_TRUE(db_->executeUpdate("DELETE FROM TransferRecords WHERE transfer_record_id = ?", 1));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SQLDatabaseTest, BindCountMismatchIsAnErrorAndLeavesTheDatabaseUsable) {
    // Eleven values for twelve placeholders. The update must fail before it runs, or a row with an
    // unset last column would be stored.
    SQLDatabase::Arguments eleven = {"t", 1, 2, 0.1, 0.2, Bytes{1}, "n", 1, 0.0, 3, "bank"};
    EXPECT_FALSE(db_->executeUpdateWithArgumentsInArray(kInsertTransferRecord, eleven));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(db_->executeQuery("SELECT * FROM TransferRecords WHERE amount = ? AND transNO = ?", 1));
    EXPECT_FALSE(db_->executeUpdate("DELETE FROM TransferRecords WHERE transfer_record_id = ?"));

    // With the statement cache on, the discarded statement must leave the cache as well.
    db_->setShouldCacheStatements(true);
    // All three calls share one SQL text so that they meet the same cache entry. The second gives
    // one value for two placeholders; if its discarded statement stayed cached, the third call
    // would pick it up. Rows a and c make the 2 expected below.
    const std::string insert = "INSERT INTO TransferRecords (transNO, amount) VALUES (?, ?)";
    EXPECT_TRUE(db_->executeUpdate(insert, "a", 1));
    EXPECT_FALSE(db_->executeUpdate(insert, "b"));
    EXPECT_TRUE(db_->executeUpdate(insert, "c", 3));
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(SQLDatabaseTest, PrepareFailureFillsTheErrorAndLeavesTheDatabaseUsable) {
    platform::Error error;
    // The error mixes two sources: the domain is the wrapper's, while the code is SQLite's own.
    EXPECT_FALSE(db_->update("INSERT INTO NoSuchTable VALUES (?)", &error, 1));
    EXPECT_EQ(error.domain, "SQLDatabase");
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_NE(error.description.find("NoSuchTable"), std::string::npos);
    // Asked before any further call, because SQLite keeps only the state of the latest one.
    EXPECT_TRUE(db_->hadError());
    EXPECT_FALSE(db_->executeQuery("SELEC nonsense"));
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "ok"));
    EXPECT_EQ(rowCount(), 1);
}

// Text and blob arguments of a query must outlive the call: the rows are stepped later.
TEST_F(SQLDatabaseTest, QueryArgumentsAreCopiedBySQLite) {
    std::shared_ptr<SQLResultSet> rs;
    {
        std::string text(4096, 'x');
        Bytes blob(4096, 0xAB);
        // The SQLValues are temporaries that are gone when this statement ends, and the first step
        // comes only later, so SQLite needs copies of its own.
        rs = db_->executeQueryWithArgumentsInArray("SELECT ?, ?", {SQLValue(text), SQLValue(blob)});
        text.assign(4096, 'y');
        blob.assign(4096, 0x00);
    }
    std::vector<std::string> noise(64, std::string(4096, 'z'));  // reuse the freed memory
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), std::string(4096, 'x'));
    EXPECT_EQ(rs->dataForColumnIndex(1), Bytes(4096, 0xAB));
    rs->close();
}

// A connection that SQLite refuses to close stays open and is reported as such.
TEST_F(SQLDatabaseTest, CloseRefusedBySQLiteIsReportedAndKeepsTheHandle) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "kept"));
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &copy), SQLITE_OK);
    // The destination comes first, so db_ is the source. SQLite refuses to close a connection
    // while a backup that uses it is unfinished.
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_->sqliteHandle(), "main");
    ASSERT_TRUE(backup);
    // Copies a single page and stops, which leaves the backup unfinished.
    sqlite3_backup_step(backup, 1);

    EXPECT_FALSE(db_->close());
    EXPECT_NE(db_->sqliteHandle(), nullptr);
    EXPECT_EQ(db_->stringForQuery("SELECT transNO FROM TransferRecords"), "kept");

    // Copies all remaining pages. It is the finish call that frees db_ for closing, and it has to
    // come before the copy is closed, as the backup uses both connections.
    sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    sqlite3_close(copy);
    EXPECT_TRUE(db_->close());
    EXPECT_EQ(db_->sqliteHandle(), nullptr);
    // Leaves TearDown nothing to close.
    db_.reset();
}

TEST_F(SQLDatabaseTest, CloseFinalisesStatementsOfResultSetsStillHeld) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "a"));
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "b"));
    auto rs = db_->executeQuery("SELECT transNO FROM TransferRecords");
    ASSERT_TRUE(rs && rs->next());
    // Held past the close so that the test can see its SQLite handle being cleared.
    auto statement = rs->statement();
    EXPECT_TRUE(db_->close());
    // Row b was never read, but the statement ended with the connection, so there is nothing left
    // to step.
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(statement->statement(), nullptr);  // never a handle into a closed connection
    EXPECT_TRUE(db_->close());                   // closing twice answers YES
    EXPECT_FALSE(db_->executeQuery("SELECT 1"));
    EXPECT_FALSE(db_->executeUpdate("DELETE FROM TransferRecords"));
    ASSERT_TRUE(db_->open());
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(SQLDatabaseTest, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(db_->beginTransaction());
    EXPECT_TRUE(db_->inTransaction());
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "gone"));
    ASSERT_TRUE(db_->rollback());
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(rowCount(), 0);

    // A deferred transaction takes its locks only when a statement needs them, whereas
    // beginTransaction locks the file at once, as the locked file test relies on. Both end through
    // the same commit and rollback.
    ASSERT_TRUE(db_->beginDeferredTransaction());
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "kept"));
    ASSERT_TRUE(db_->commit());
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(rowCount(), 1);

    EXPECT_FALSE(db_->commit());  // no transaction open
}

TEST_F(SQLDatabaseTest, SavePointsRollBackOnlyTheirOwnWork) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "before"));
    // Setting rollback undoes the work back to the start of this save point, so the row "before"
    // stays. The returned error is empty because the undo was asked for.
    auto error = db_->inSavePoint([&](bool& rollback) {
        db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "undone");
        rollback = true;
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(rowCount(), 1);
    error = db_->inSavePoint([&](bool&) { db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES ('x')"); });
    EXPECT_FALSE(error);
    EXPECT_EQ(rowCount(), 2);

    platform::Error failure;
    // The apostrophe would end a quoted name early if it were pasted into the SQL as it is, so the
    // name has to be escaped in all three calls.
    ASSERT_TRUE(db_->startSavePointWithName("it's mine", &failure));
    ASSERT_TRUE(db_->executeUpdate("DELETE FROM TransferRecords"));
    // Rolling back undoes the DELETE but leaves the save point standing; only the release after it
    // ends it.
    ASSERT_TRUE(db_->rollbackToSavePointWithName("it's mine", &failure));
    ASSERT_TRUE(db_->releaseSavePointWithName("it's mine", &failure));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_FALSE(db_->releaseSavePointWithName("never started", &failure));
    EXPECT_EQ(failure.domain, "SQLDatabase");
    EXPECT_NE(failure.code, 0);
}

TEST_F(SQLDatabaseTest, StatementCacheKeepsOneStatementPerOpenResultSet) {
    db_->setShouldCacheStatements(true);
    // Amounts 0, 1 and 2, read in order, tell how far each result set has moved.
    for (int i = 0; i < 3; ++i) db_->executeUpdate("INSERT INTO TransferRecords (amount) VALUES (?)", i);
    const std::string query = "SELECT amount FROM TransferRecords ORDER BY amount";
    auto first = db_->executeQuery(query);
    ASSERT_TRUE(first && first->next());
    // The first result set is still on a row. Sharing its statement would move both at once, so
    // the same SQL has to get a second statement: below, first goes on to 1 while second stays at
    // 0.
    auto second = db_->executeQuery(query);
    ASSERT_TRUE(second && second->next());
    EXPECT_NE(first->statement(), second->statement());
    EXPECT_EQ(first->intForColumnIndex(0), 0);
    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->intForColumnIndex(0), 1);
    EXPECT_EQ(second->intForColumnIndex(0), 0);
    auto statement = first->statement();
    // Closing gives the statement back to the cache instead of ending it, which lets the third
    // query run it from its first row again.
    first->close();
    second->close();
    auto third = db_->executeQuery(query);  // reuses a cached statement
    ASSERT_TRUE(third && third->next());
    EXPECT_EQ(third->intForColumnIndex(0), 0);
    // At least 2: one use by an earlier result set and one by this one.
    EXPECT_GE(third->statement()->useCount(), 2);
    third->close();
    EXPECT_NE(statement->description().find("hit(s) for query " + query), std::string::npos);
}

TEST_F(SQLDatabaseTest, ParameterDictionaryAndFormatConversions) {
    ASSERT_TRUE(db_->executeUpdateWithParameterDictionary(
        "INSERT INTO TransferRecords (transNO, amount) VALUES (:no, :amount)",
        {{"no", SQLValue("d1")}, {"amount", SQLValue(11)}}));
    // The value for :amount is missing, which fails like a bind count mismatch instead of storing
    // NULL.
    EXPECT_FALSE(db_->executeUpdateWithParameterDictionary(
        "INSERT INTO TransferRecords (transNO, amount) VALUES (:no, :amount)", {{"no", SQLValue("d2")}}));
    EXPECT_EQ(db_->intForQuery("SELECT amount FROM TransferRecords WHERE transNO = ?", "d1"), 11);

    // nullptr for %@ is written into the SQL as NULL and takes no placeholder. The apostrophe in
    // "f'1" needs no escaping, since the value is bound and not pasted into the text.
    ASSERT_TRUE(db_->executeUpdateWithFormat("INSERT INTO TransferRecords (transNO, amount, rate, note) "
                                             "VALUES (%@, %d, %f, %@)", "f'1", 22, 0.5, nullptr));
    auto rs = db_->executeQueryWithFormat("SELECT amount, rate, note FROM TransferRecords WHERE transNO = %s", "f'1");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 22);
    EXPECT_DOUBLE_EQ(rs->doubleForColumnIndex(1), 0.5);
    EXPECT_TRUE(rs->columnIndexIsNull(2));
    rs->close();

    // A format with its values, then the SQL and the arguments expected from them.
    struct Case {
        const char* format;
        SQLDatabase::Arguments values;
        std::string sql;
        SQLDatabase::Arguments arguments;
    };
    // The short conversions wrap at 16 bits: 70000 becomes 70000 - 65536 = 4464 for %hi, and 65537
    // becomes 1 for %hu. %c keeps the first character of "yes", %g narrows to float, and %% gives
    // a percent sign without using a value. %x is not converted: it loses its percent sign, stays
    // as x and takes no value, so the single 7 goes to %u.
    const Case cases[] = {
        {"a=%@ and b=%@", {SQLValue("x"), SQLValue()}, "a=? and b=NULL", {SQLValue("x")}},
        {"%hi %hu %qi %qu", {70000, 65537, 5, 6}, "? ? ? ?",
         {SQLValue(int(int16_t(70000))), SQLValue(1u), SQLValue(int64_t(5)), SQLValue(uint64_t(6))}},
        {"%ld %lu %lld %llu", {1, 2, 3, 4}, "? ? ? ?",
         {SQLValue(int64_t(1)), SQLValue(uint64_t(2)), SQLValue(int64_t(3)), SQLValue(uint64_t(4))}},
        {"100%% %c%g", {SQLValue("yes"), 0.5}, "100% ??", {SQLValue("y"), SQLValue(0.5f)}},
        {"%u %x", {7}, "? x", {SQLValue(7u)}},
    };
    for (const auto& c : cases) {
        auto [sql, arguments] = SQLDatabase::sqlForFormat(c.format, c.values);
        EXPECT_EQ(sql, c.sql) << c.format;
        EXPECT_EQ(arguments, c.arguments) << c.format;
    }
}

TEST_F(SQLDatabaseTest, DatesWithAndWithoutFormatter) {
    const platform::Date when(1700000000);
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO, note) VALUES (?, ?)", "plain", when));
    // The note column is TEXT, so SQLite stores the seconds as text, and reading them as a double
    // turns them back into the number.
    EXPECT_EQ(db_->doubleForQuery("SELECT note FROM TransferRecords WHERE transNO = 'plain'"), 1700000000.0);

    // From here on dates are written and read as text. 1700000000 is 2023-11-14 22:13:20 in UTC,
    // and having no fraction it comes back equal from a format that stops at seconds.
    db_->setDateFormat(SQLDatabase::storeableDateFormat("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(db_->hasDateFormatter());
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO, note) VALUES (?, ?)", "text", when));
    EXPECT_EQ(db_->stringForQuery("SELECT note FROM TransferRecords WHERE transNO = 'text'"), "2023-11-14 22:13:20");
    EXPECT_EQ(db_->dateForQuery("SELECT note FROM TransferRecords WHERE transNO = 'text'"), when);
}

TEST_F(SQLDatabaseTest, RegisteredFunctionIsCalledFromSQL) {
    // The fixture has already opened the database, so this is a second open, which also answers
    // true.
    ASSERT_TRUE(db_->open());
    // The 1 is the number of arguments. SQLite rejects a call with another number when it prepares
    // the statement, so values[0] is there whenever the function runs.
    db_->makeFunctionNamed("twice", 1, [](sqlite3_context* context, int, sqlite3_value** values) {
        sqlite3_result_int64(context, sqlite3_value_int64(values[0]) * 2);
    });
    EXPECT_EQ(db_->intForQuery("SELECT twice(?)", 21), 42);

    // On a closed database nothing is registered (and nothing reaches SQLite without a connection).
    ASSERT_TRUE(db_->close());
    db_->makeFunctionNamed("thrice", 1, [](sqlite3_context* context, int, sqlite3_value** values) {
        sqlite3_result_int64(context, sqlite3_value_int64(values[0]) * 3);
    });
    ASSERT_TRUE(db_->open());
    // SQLite looks functions up while preparing, so the missing one shows as no result set and not
    // as a failing step.
    EXPECT_FALSE(db_->executeQuery("SELECT thrice(1)"));
}

TEST_F(SQLDatabaseTest, OneValueQueriesAndSchemaQuestions) {
    // The table is still empty: without a row a number query answers 0, and a text or blob query
    // answers none.
    EXPECT_EQ(db_->intForQuery("SELECT amount FROM TransferRecords"), 0);
    EXPECT_EQ(db_->stringForQuery("SELECT transNO FROM TransferRecords"), std::nullopt);
    EXPECT_EQ(db_->dataForQuery("SELECT photo FROM TransferRecords"), std::nullopt);
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO, amount, photo) VALUES (?, ?, ?)", "q", 3,
                                   Bytes{9, 8}));
    EXPECT_EQ(db_->longForQuery("SELECT amount FROM TransferRecords WHERE transNO = ?", "q"), 3);
    EXPECT_TRUE(db_->boolForQuery("SELECT amount FROM TransferRecords"));
    EXPECT_EQ(db_->dataForQuery("SELECT photo FROM TransferRecords"), (Bytes{9, 8}));
    // The one-value queries read a single row and still close their result sets, even when the
    // query could give more.
    EXPECT_FALSE(db_->hasOpenResultSets());

    EXPECT_TRUE(db_->tableExists("TRANSFERRECORDS"));
    EXPECT_FALSE(db_->tableExists("Other"));
    EXPECT_TRUE(db_->columnExists("TRANSNO", "transferrecords"));
    // The argument order is reversed between the two calls: columnExists takes the column first,
    // columnExistsColumnName the table first.
    EXPECT_TRUE(db_->columnExistsColumnName("TransferRecords", "amount"));
    EXPECT_FALSE(db_->columnExists("nosuch", "TransferRecords"));
    EXPECT_FALSE(db_->hasOpenResultSets());

    auto schema = db_->getSchema();
    // AUTOINCREMENT makes SQLite keep a table of its own, sqlite_sequence, beside this one; the
    // first schema row must still be TransferRecords.
    ASSERT_TRUE(schema && schema->next());
    EXPECT_EQ(schema->stringForColumn("name"), "TransferRecords");
    schema->close();

    db_->setApplicationID(0x504F53);
    EXPECT_EQ(db_->applicationID(), 0x504F53);

    platform::Error error;
    EXPECT_TRUE(db_->validateSQL("SELECT * FROM TransferRecords", &error));
    EXPECT_FALSE(db_->validateSQL("SELECT * FROM", &error));
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_TRUE(db_->goodConnection());
}

TEST_F(SQLDatabaseTest, SettingsAndLibraryFacts) {
    EXPECT_TRUE(SQLDatabase::isSQLiteThreadSafe());
    // Comparing with what the linked library reports keeps the test independent of its version.
    EXPECT_EQ(SQLDatabase::sqliteLibVersion(), sqlite3_libversion());
    EXPECT_EQ(SQLDatabase::create()->sqlitePath(), ":memory:");
    // An empty path is kept as it is and not turned into ":memory:"; SQLite opens a temporary
    // database for it.
    EXPECT_EQ(SQLDatabase::databaseWithPath("")->sqlitePath(), "");
    EXPECT_FALSE(db_->setKey("secret"));
    EXPECT_FALSE(db_->rekeyWithData(Bytes{1}));
    EXPECT_EQ(db_->busyRetryTimeout(), -1);
    db_->setRetryTimeout(1.5);
    EXPECT_DOUBLE_EQ(db_->retryTimeout(), 1.5);
}

}  // namespace

namespace {

// A step that fails ends the result set: next answers NO and the statement is let go, so the
// connection is free again; an update whose statement returns rows is not reported as done.
TEST_F(SQLDatabaseTest, StepFailuresEndTheResultSetAndUpdatesReportThem) {
    // Written as a subtraction because 9223372036854775808 is too large for an integer literal.
    // The result is the smallest 64-bit integer, whose absolute value has no 64-bit form, so the
    // statement prepares and fails only when stepped.
    auto rs = db_->executeQuery("SELECT abs(-9223372036854775807 - 1)");  // integer overflow when stepped
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->statement());
    EXPECT_FALSE(db_->hasOpenResultSets());
    EXPECT_FALSE(db_->executeUpdate("SELECT 1"));
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (abs(-9223372036854775807 - 1))"));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "after"));
    EXPECT_EQ(rowCount(), 1);
}

// A second connection finds the file locked: without a busy time-out the query and the update
// answer at once (no row, NO) and leave nothing half done; with one, set before or after the
// open, SQLite waits that long for the lock before giving up.
TEST_F(SQLDatabaseTest, ALockedFileIsAnsweredAsAFailureUnlessABusyTimeoutIsSet) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "first"));
    auto other = SQLDatabase::databaseWithPath(path_);
    ASSERT_TRUE(other->open());
    EXPECT_EQ(rowCount(), 1);
    auto waiting = SQLDatabase::databaseWithPath(path_);
    waiting->setBusyTimeout(0.3);
    ASSERT_TRUE(waiting->open());
    auto waitingAfterOpen = SQLDatabase::databaseWithPath(path_);
    ASSERT_TRUE(waitingAfterOpen->open());
    waitingAfterOpen->setRetryTimeout(0.3);
    // Each reads the schema now, so that statements can still be prepared under the lock.
    for (auto* db : {&other, &waiting, &waitingAfterOpen}) ASSERT_EQ((*db)->intForQuery("SELECT count(*) FROM TransferRecords"), 1);
    ASSERT_TRUE(db_->beginTransaction());  // exclusive: the others may not even read

    // The schema is already known to this connection, so preparing succeeds. The lock is met at
    // the first step, which is why the failure shows in next() and not here.
    auto rs = other->executeQuery("SELECT transNO FROM TransferRecords");
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(other->hasOpenResultSets());
    EXPECT_FALSE(other->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "blocked"));
    for (auto* db : {&waiting, &waitingAfterOpen}) {
        // A steady clock, so that a change of the system time cannot disturb the measured wait.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE((*db)->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "blocked"));
        // 250 and not the full 300 milliseconds, to leave a margin for imprecise waiting.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    }

    ASSERT_TRUE(db_->commit());
    EXPECT_EQ(other->stringForQuery("SELECT transNO FROM TransferRecords"), "first");
    EXPECT_TRUE(other->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "second"));
    // Only "first" and "second" are there: none of the blocked inserts was carried out later.
    EXPECT_EQ(rowCount(), 2);
    for (auto* db : {&other, &waiting, &waitingAfterOpen}) EXPECT_TRUE((*db)->close());
}

// An SQL function that calls back into its own database while an update runs is turned away
// instead of preparing a statement in the middle of another's step.
TEST_F(SQLDatabaseTest, UseFromInsideARunningUpdateIsRefused) {
    // Starts as true so that the test also fails if the function is never called.
    bool innerAnswered = true;
    // The function keeps a reference to a local variable and stays registered on the connection,
    // so no statement may call it after this test body ends.
    db_->makeFunctionNamed("reenter", 0, [&](sqlite3_context* context, int, sqlite3_value**) {
        // The update is tried only when the query was refused, so the flag turns false only if
        // both were. A DELETE that got through would also spoil the row count below.
        innerAnswered = db_->executeQuery("SELECT 1") != nullptr ||
                        db_->executeUpdate("DELETE FROM TransferRecords");
        // SQLITE_TRANSIENT makes SQLite copy the text before the function returns, and -1 lets it
        // find the length from the closing zero.
        sqlite3_result_text(context, "outer", -1, SQLITE_TRANSIENT);
    });
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (?)", "kept"));
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO TransferRecords (transNO) VALUES (reenter())"));
    EXPECT_FALSE(innerAnswered);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(db_->lastInsertRowId(), 2);
}

}  // namespace

namespace {

// Table names reach the schema pragma inside quotes: a quote in the name is part of the name.
TEST_F(SQLDatabaseTest, TableNamesWithQuotesAreLookedUpAsNames) {
    // The double quotes make the apostrophe part of the table's name.
    ASSERT_TRUE(db_->executeUpdate("CREATE TABLE \"it's\" (Owner TEXT)"));
    EXPECT_TRUE(db_->tableExists("IT'S"));
    EXPECT_TRUE(db_->columnExists("owner", "it's"));
    // A lookup that cut the name at its apostrophe would take "it" and "it's" for the same table.
    EXPECT_FALSE(db_->columnExists("owner", "it"));
    EXPECT_FALSE(db_->hasOpenResultSets());
}

}  // namespace

namespace {

// Every question to a closed database is answered (NO, 0, none) without handing SQLite a
// connection that is not there.
TEST_F(SQLDatabaseTest, AClosedDatabaseAnswersEveryQuestionSafely) {
    ASSERT_TRUE(db_->close());
    platform::Error error;
    EXPECT_FALSE(db_->validateSQL("SELECT 1", &error));
    EXPECT_FALSE(db_->goodConnection());
    EXPECT_FALSE(db_->tableExists("TransferRecords"));
    EXPECT_FALSE(db_->columnExists("transNO", "TransferRecords"));
    EXPECT_FALSE(db_->getSchema());
    EXPECT_EQ(db_->applicationID(), 0);
    db_->setApplicationID(1);
    EXPECT_EQ(db_->intForQuery("SELECT 1"), 0);
    EXPECT_EQ(db_->lastInsertRowId(), 0);
    EXPECT_EQ(db_->changes(), 0);
    db_->setRetryTimeout(1);
    EXPECT_FALSE(db_->beginTransaction());
    EXPECT_FALSE(db_->inTransaction());
    // What is returned is the error, so true means that the missing connection was reported.
    EXPECT_TRUE(db_->inSavePoint([](bool&) {}));
    // The answers of these two are not checked; they only have to return without a connection.
    db_->lastErrorMessage();
    db_->lastError();
    ASSERT_TRUE(db_->open());
    // Still the default 0: the 1 set while the database was closed never reached the file.
    EXPECT_EQ(db_->applicationID(), 0);
}

}  // namespace

// A database file the wrapper creates is the owner's only, whatever the umask lets through,
// and so are the journal files SQLite makes beside it.
TEST(SQLDatabaseFiles, CreatedDatabaseAndItsJournalsArePrivate) {
    namespace fs = std::filesystem;
    const fs::path path = platform::Paths::documents() / "private.db";
    // Files left by an earlier run would keep their old permissions and hide what this run
    // creates.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path.string() + suffix);
    // This mask lets group and others read new files, so a private mode can come only from the
    // wrapper, not from the environment of the test.
    const mode_t previous = ::umask(022);
    auto db = SQLDatabase::databaseWithPath(path.string());
    // The answer is checked only after the old mask is back: a failing ASSERT returns at once and
    // would leave the whole process with the changed mask.
    const bool opened = db->open();
    ::umask(previous);
    ASSERT_TRUE(opened);
    {
        auto mode = db->executeQuery("PRAGMA journal_mode=WAL");
        ASSERT_TRUE(mode && mode->next());
        EXPECT_EQ(mode->stringForColumnIndex(0), "wal");
        mode->close();
    }
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (a INTEGER)"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES (1)"));
    const auto privateMode = fs::perms::owner_read | fs::perms::owner_write;
    // The -journal file is left out because WAL mode writes its changes to -wal instead.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = path.string() + suffix;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, privateMode) << file;
    }
    EXPECT_TRUE(db->close());
    // In memory and temporary databases make no file of their own.
    for (const char* memory : {":memory:", ""}) {
        auto other = SQLDatabase::databaseWithPath(std::string(memory));
        EXPECT_TRUE(other->open()) << memory;
        // A file really named ":memory:" would appear in the working folder if the wrapper created
        // files without looking at the special names first.
        EXPECT_FALSE(fs::exists(memory)) << memory;
        EXPECT_TRUE(other->close());
    }
}

namespace {

// A database lives while the handles made for it do, then while its open result sets do, and
// never longer: it does not keep itself alive. Reached through a result set once its handles
// are gone, it still runs queries; a closed result set no longer holds it.
TEST(SQLDatabaseLifetime, LivesWhileItsHandlesOrOpenResultSetsDo) {
    // Both modes are tried because cached statements stay with the database after their result
    // sets close, and must not keep it alive either.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached statements" : "uncached statements");
        auto db = SQLDatabase::databaseWithPath(std::nullopt);
        ASSERT_TRUE(db->open());
        db->setShouldCacheStatements(cached);
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (a INTEGER)"));
        for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES (?)", i));
        // Watches the database without holding it, so expired() tells when it has ended.
        const std::weak_ptr<SQLDatabase> alive = db->weak_from_this();

        // This result set stays in scope to the end of the pass, so the final expiry shows that a
        // closed one does not hold the database.
        auto closed = db->executeQuery("SELECT a FROM t");
        ASSERT_TRUE(closed);
        closed->close();
        auto rs = db->executeQuery("SELECT a FROM t ORDER BY a");
        ASSERT_TRUE(rs && rs->next());
        auto copy = db;
        db.reset();
        copy.reset();
        // Both handles are gone, so the open result set rs is all that keeps the database.
        ASSERT_FALSE(alive.expired());
        EXPECT_EQ(rs->intForColumnIndex(0), 1);

        auto parent = rs->parentDB();
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->intForQuery("SELECT count(*) FROM t"), 3);
        auto other = parent->executeQuery("SELECT a FROM t WHERE a = ?", 3);
        // The pointer from parentDB() is a full handle and has to go too, which leaves the two
        // open result sets as the only holders.
        parent.reset();
        ASSERT_TRUE(rs->next());
        EXPECT_EQ(rs->intForColumnIndex(0), 2);
        rs->close();
        EXPECT_FALSE(alive.expired());  // the other result set still holds it
        ASSERT_TRUE(other && other->next());
        EXPECT_EQ(other->intForColumnIndex(0), 3);
        other.reset();  // ends open: its end closes it and lets the database go
        EXPECT_TRUE(alive.expired());
        // rs is closed and the database has ended, so there is no parent to give, but the query
        // text can still be read.
        EXPECT_FALSE(rs->parentDB());
        EXPECT_EQ(rs->query(), "SELECT a FROM t ORDER BY a");
    }
    // Nothing open: the last handle ends it at once.
    auto db = SQLDatabase::databaseWithPath(std::nullopt);
    ASSERT_TRUE(db->open());
    const std::weak_ptr<SQLDatabase> alive = db->weak_from_this();
    db.reset();
    EXPECT_TRUE(alive.expired());
}

}  // namespace
