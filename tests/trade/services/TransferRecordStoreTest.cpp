// The transfer records file: its layout, the five newest rows, a file only its user reads, card
// and ID numbers that are never readable in it, a file that reads but is wrong kept aside, and
// a read that fails told from one that finds no records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/app/SecretStore.h"
#include "tests/support/FileText.h"
#include "tests/support/TransferRecordsHold.h"
#include "trade/services/TransferRecordStore.h"

namespace {

platform::Json transfer(int trace) {
    return {{"trace", trace},         {"trans_type", 914},      {"pan", "6222021234567890128"},
            {"holder_id", "1101"},    {"holder_name", "张三"},  {"telephone", "13800138000"},
            {"account2", "6222"},     {"holder_name2", "李四"}, {"amount", "000000000100"},
            {"pos_date", "20261213"}, {"pos_time", "101010"}};
}

constexpr const char* kPayerCard = "6222021234567890128";
constexpr const char* kPayerID = "11010519491231002X";
constexpr const char* kPayeeCard = "6217000011112222333";

platform::Json transferWithNumbers(int trace) {
    auto request = transfer(trace);
    request["pan"] = kPayerCard;
    request["holder_id"] = kPayerID;
    request["account2"] = kPayeeCard;
    return request;
}

// A row as a release that kept the numbers in clear wrote it.
void writeClearRow(int trace, const char* payerCard, const char* payerID) {
    auto db = pos::SQLDatabase::databaseWithPath(pos::TransferRecordStore::databasePath().string());
    ASSERT_TRUE(db->open());
    ASSERT_TRUE(db->executeUpdate(
        "insert into TransferRecords (transNO,transType,payerCardNO,payerID,payerName,payerTelephone,payerRemark,"
        "payeeName,payeeCardNO,amount,transDate,transTime) values (?,'914',?,?,'王五','','','李四',?,"
        "'000000000100','20261201','101010')",
        static_cast<long long>(trace), payerCard, payerID, kPayeeCard));
    db->close();
}

void changeColumn(int trace, const char* column, const std::string& value) {
    auto db = pos::SQLDatabase::databaseWithPath(pos::TransferRecordStore::databasePath().string());
    ASSERT_TRUE(db->open());
    ASSERT_TRUE(db->executeUpdate(std::string("update TransferRecords set ") + column + " = ? where transNO = ?", value,
                                  static_cast<long long>(trace)));
    db->close();
}

std::string columnOf(int trace, const char* column) {
    auto db = pos::SQLDatabase::databaseWithPath(pos::TransferRecordStore::databasePath().string());
    EXPECT_TRUE(db->open());
    auto rows = db->executeQuery(std::string("select ") + column + " from TransferRecords where transNO = ?",
                                 static_cast<long long>(trace));
    std::string value = rows && rows->next() ? rows->stringForColumnIndex(0).value_or("") : "";
    if (rows) rows->close();
    db->close();
    return value;
}

}  // namespace

class TransferRecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::remove(pos::TransferRecordStore::databasePath(), ignored);
    }
};

TEST_F(TransferRecordStoreTest, ASixthTransferDropsTheOldestAndKeepsFive) {
    for (int trace = 1; trace <= 6; ++trace) ASSERT_TRUE(pos::TransferRecordStore::write(transfer(trace)));
    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.front().transNO, "2");
    EXPECT_EQ(records.back().transNO, "6");
    EXPECT_EQ(records.back().payeeName, "李四");
    EXPECT_EQ(records.back().payerRemark, "");
}

TEST_F(TransferRecordStoreTest, TheFileIsPrivateAndKeepsItsLayout) {
    const auto path = pos::TransferRecordStore::databasePath();
    ASSERT_TRUE(pos::TransferRecordStore::write(transfer(1)));
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto db = pos::SQLDatabase::databaseWithPath(path.string());
    ASSERT_TRUE(db->open());
    auto rows = db->executeQuery("select sql from sqlite_master where name = 'TransferRecords'");
    ASSERT_TRUE(rows && rows->next());
    EXPECT_EQ(rows->stringForColumnIndex(0),
              "CREATE TABLE 'TransferRecords' (transfer_record_id INTEGER PRIMARY KEY AUTOINCREMENT, transNO "
              "INTEGER,  transType TEXT, payerCardNO TEXT,payerID TEXT,payerName TEXT,payerTelephone TEXT,"
              "payerRemark TEXT,payeeName TEXT,payeeCardNO TEXT,amount TEXT,transDate TEXT,transTime TEXT)");
    rows->close();
    db->close();
}

TEST_F(TransferRecordStoreTest, AFileLeftReadableByOthersIsNarrowed) {
    const auto path = pos::TransferRecordStore::databasePath();
    ASSERT_TRUE(pos::TransferRecordStore::write(transfer(1)));
    std::filesystem::permissions(path, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    ASSERT_TRUE(pos::TransferRecordStore::write(transfer(2)));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_EQ(pos::TransferRecordStore::read().value().size(), 2u);
}

// The numbers come back whole to the picker, yet no byte run of the file spells them, nor the
// last digits a person would look for.
TEST_F(TransferRecordStoreTest, CardAndIDNumbersAreSealedInTheFileAndComeBackWhole) {
    for (int trace = 1; trace <= 6; ++trace) ASSERT_TRUE(pos::TransferRecordStore::write(transferWithNumbers(trace)));
    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 5u);
    for (const auto& record : records) {
        EXPECT_EQ(record.payerCardNO, kPayerCard);
        EXPECT_EQ(record.payerID, kPayerID);
        EXPECT_EQ(record.payeeCardNO, kPayeeCard);
        EXPECT_EQ(record.payerName, "张三");
    }
    const std::string file = test::fileText(pos::TransferRecordStore::databasePath());
    ASSERT_FALSE(file.empty());
    for (const std::string number : {kPayerCard, kPayerID, kPayeeCard}) {
        EXPECT_EQ(file.find(number), std::string::npos) << number;
        EXPECT_EQ(file.find(number.substr(number.size() - 8)), std::string::npos) << number;
    }
    // Each value has a nonce of its own: the same number is never stored twice alike.
    EXPECT_NE(columnOf(5, "payerCardNO"), columnOf(6, "payerCardNO"));
}

// Rows of an earlier release, in clear, still read back; once dropped for newer ones their
// numbers are gone from the file too.
TEST_F(TransferRecordStoreTest, RowsWrittenInClearStillReadAndLeaveNothingOnceDropped) {
    ASSERT_TRUE(pos::TransferRecordStore::write(transferWithNumbers(1)));
    writeClearRow(2, "6222020000000000017", "110105195001010011");
    auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].payerCardNO, "6222020000000000017");
    EXPECT_EQ(records[1].payerID, "110105195001010011");
    EXPECT_EQ(records[1].payeeCardNO, kPayeeCard);

    for (int trace = 3; trace <= 7; ++trace) ASSERT_TRUE(pos::TransferRecordStore::write(transferWithNumbers(trace)));
    ASSERT_EQ(pos::TransferRecordStore::read().value().size(), 5u);
    const std::string file = test::fileText(pos::TransferRecordStore::databasePath());
    EXPECT_EQ(file.find("6222020000000000017"), std::string::npos);
    EXPECT_EQ(file.find("110105195001010011"), std::string::npos);
    EXPECT_EQ(file.find(kPayeeCard), std::string::npos);
}

// A sealed value that was changed, cut or no longer opens costs its row only, never the others.
TEST_F(TransferRecordStoreTest, ARowWhoseNumbersDoNotOpenIsSkipped) {
    for (int trace = 1; trace <= 4; ++trace) ASSERT_TRUE(pos::TransferRecordStore::write(transferWithNumbers(trace)));
    const std::string sealed = columnOf(1, "payerCardNO");
    ASSERT_GT(sealed.size(), 20u);
    std::string flipped = sealed;
    flipped[sealed.size() - 5] = flipped[sealed.size() - 5] == 'A' ? 'B' : 'A';
    changeColumn(1, "payerCardNO", flipped);
    changeColumn(2, "payerID", sealed.substr(0, sealed.size() - 4));
    changeColumn(3, "payeeCardNO", std::string(sealed.substr(0, 8)) + "not base64!");
    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].transNO, "4");
    EXPECT_EQ(records[0].payerCardNO, kPayerCard);

    // With the key gone nothing opens; new rows are sealed under a new key.
    ASSERT_TRUE(platform::SecretStore::shared().removeSecret("transferRecords.key"));
    EXPECT_TRUE(pos::TransferRecordStore::read().value().empty());
    ASSERT_TRUE(pos::TransferRecordStore::write(transferWithNumbers(5)));
    const auto after = pos::TransferRecordStore::read().value();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].payerID, kPayerID);
}

namespace {

std::vector<std::filesystem::path> filesKeptAside() {
    const auto store = pos::TransferRecordStore::databasePath();
    const std::string prefix = store.filename().string() + pos::TransferRecordStore::kAsideMark;
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(store.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    return found;
}

void removeFilesKeptAside() {
    std::error_code error;
    for (const auto& file : filesKeptAside()) std::filesystem::remove(file, error);
}

}  // namespace

// A file that reads but is not a store of these rows (not a database, a table of another
// layout) is kept aside as it was found and the row written to a new store; the caller is told
// that the earlier records were set aside.
TEST_F(TransferRecordStoreTest, AFileThatReadsButIsWrongIsKeptAsideAndTheRowWrittenAfresh) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const auto path = pos::TransferRecordStore::databasePath();
    const std::vector<Case> cases = {
        {"not a database", [&] { std::ofstream(path, std::ios::binary) << std::string(4096, 'x'); }},
        {"another layout",
         [&] {
             auto db = pos::SQLDatabase::databaseWithPath(path.string());
             ASSERT_TRUE(db->open());
             ASSERT_TRUE(db->executeUpdate("CREATE TABLE TransferRecords (transfer_record_id INTEGER PRIMARY KEY)"));
             db->close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        removeFilesKeptAside();
        c.spoil();
        const std::string found = test::fileText(path);

        const auto keeping = pos::TransferRecordStore::write(transfer(3));
        EXPECT_TRUE(keeping.kept);
        EXPECT_TRUE(keeping.earlierSetAside);
        const auto records = pos::TransferRecordStore::read().value();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].transNO, "3");
        const auto aside = filesKeptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::fileText(aside[0]), found);
        EXPECT_EQ(std::filesystem::status(aside[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        const auto next = pos::TransferRecordStore::write(transfer(4));
        EXPECT_TRUE(next.kept);
        EXPECT_FALSE(next.earlierSetAside) << "the new store is no damage";
    }
    removeFilesKeptAside();
}

// A store that cannot be read just now is never taken for one with no records: a read waits
// its bound for another connection and reports the failure past it. No store yet is no
// records; a file that is no store shows none and stays where it is.
TEST_F(TransferRecordStoreTest, AReadThatFailsIsNeverAnEmptyAnswer) {
    using namespace std::chrono_literals;
    enum class Hold { none, pastTheBound, releasedWithinTheBound };
    struct Case {
        const char* name;
        std::function<void()> before;
        Hold hold;
        std::chrono::milliseconds bound;
        std::optional<size_t> rows;
    };
    const auto path = pos::TransferRecordStore::databasePath();
    const auto keepOne = [] { ASSERT_TRUE(pos::TransferRecordStore::write(transfer(1))); };
    const std::vector<Case> cases = {
        {"no store yet", [] {}, Hold::none, 100ms, 0u},
        {"held past the bound", keepOne, Hold::pastTheBound, 100ms, std::nullopt},
        {"held, released within the bound", keepOne, Hold::releasedWithinTheBound, 30s, 1u},
        {"not a database", [&] { std::ofstream(path, std::ios::binary) << std::string(4096, 'x'); }, Hold::none, 100ms,
         0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        removeFilesKeptAside();
        c.before();
        const std::string found = test::fileText(path);
        std::unique_ptr<test::TransferRecordsHold> hold;
        std::thread releaser;
        if (c.hold != Hold::none) {
            hold = std::make_unique<test::TransferRecordsHold>();
            ASSERT_TRUE(hold->held());
        }
        // The hold outlasts the start of the read, so that the read meets it.
        if (c.hold == Hold::releasedWithinTheBound) {
            releaser = std::thread([&hold] {
                std::this_thread::sleep_for(200ms);
                hold.reset();
            });
        }
        const auto records = pos::TransferRecordStore::read(c.bound);
        if (releaser.joinable()) releaser.join();
        hold.reset();

        EXPECT_EQ(records.has_value(), c.rows.has_value());
        if (records && c.rows) { EXPECT_EQ(records->size(), *c.rows); }
        EXPECT_EQ(test::fileText(path), found) << "a read changes no store";
        EXPECT_TRUE(filesKeptAside().empty()) << "a read sets nothing aside";
    }
}

// Dropping the oldest row and adding the new one are one change: an insert that fails (here a
// trigger refuses it, as a full disk would part-way) leaves the five kept records as they were.
TEST_F(TransferRecordStoreTest, AnInsertThatFailsKeepsTheFiveRecordsItWouldHaveDropped) {
    for (int trace = 1; trace <= 5; ++trace) ASSERT_TRUE(pos::TransferRecordStore::write(transfer(trace)));
    {
        auto db = pos::SQLDatabase::databaseWithPath(pos::TransferRecordStore::databasePath().string());
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("CREATE TRIGGER refuse_insert BEFORE INSERT ON TransferRecords "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        db->close();
    }
    const auto keeping = pos::TransferRecordStore::write(transfer(6));
    EXPECT_FALSE(keeping.kept);
    EXPECT_FALSE(keeping.earlierSetAside) << "a refused insert is no damage";
    const auto records = pos::TransferRecordStore::read();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->front().transNO, "1") << "the oldest record is still kept";
    EXPECT_EQ(records->back().transNO, "5");
}
