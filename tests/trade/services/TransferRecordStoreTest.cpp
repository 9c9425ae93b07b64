// The transfer records file: its layout, the five newest rows, and a file only its user reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "trade/services/TransferRecordStore.h"

namespace {

platform::Json transfer(int trace) {
    return {{"trace", trace},       {"trans_type", 914},          {"pan", "6222021234567890128"},
            {"holder_id", "1101"},  {"holder_name", "张三"},      {"telephone", "13800138000"},
            {"account2", "6222"},   {"holder_name2", "李四"},     {"amount", "000000000100"},
            {"pos_date", "20261213"}, {"pos_time", "101010"}};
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
    const auto records = pos::TransferRecordStore::read();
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
    EXPECT_EQ(pos::TransferRecordStore::read().size(), 2u);
}
