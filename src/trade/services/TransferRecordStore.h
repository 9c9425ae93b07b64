#pragma once
// The last five transfers on the phone: table "TransferRecords" in Documents/data.db, a file
// only this user may read. Every transfer whose request is built is written before it is
// sent; nothing that happens to the file stops a transfer. The card numbers and the ID number
// are kept sealed under a key of the secret store; rows written in clear earlier read as they are.
#include <filesystem>
#include <vector>

#include "platform/foundation/Json.h"
#include "trade/services/TransferRecord.h"

namespace pos {

class TransferRecordStore {
public:
    static constexpr size_t kKeptRows = 5;

    // Documents/data.db under the app's home.
    static std::filesystem::path databasePath();
    // Writes the transfer of this request (its keys "trace", "trans_type", "pan", "holder_id",
    // "holder_name", "telephone", "order_number", "holder_name2", "account2", "amount",
    // "pos_date", "pos_time"), dropping the oldest rows so that five remain. False when the
    // row could not be written.
    static bool write(const platform::Json& request);
    // Every stored row, oldest first.
    static std::vector<TransferRecord> read();
};

}  // namespace pos
