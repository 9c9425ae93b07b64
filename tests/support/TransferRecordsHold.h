#pragma once
// A second connection holding the transfer records file exclusively, as another program might,
// until it is released.
#include <sqlite3.h>

#include "trade/services/TransferRecordStore.h"

namespace test {

class TransferRecordsHold {
public:
    TransferRecordsHold() {
        const auto file = pos::TransferRecordStore::databasePath();
        held_ =
            sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~TransferRecordsHold() { sqlite3_close_v2(db_); }
    TransferRecordsHold(const TransferRecordsHold&) = delete;
    TransferRecordsHold& operator=(const TransferRecordsHold&) = delete;

    bool held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace test
