#include "trade/services/TransferRecordStore.h"

#include <system_error>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Paths.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// The table's layout, kept exactly as earlier releases created it.
constexpr const char* kCreateTransferRecords =
    "CREATE TABLE IF NOT EXISTS 'TransferRecords' (transfer_record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "transNO INTEGER,  transType TEXT, payerCardNO TEXT,payerID TEXT,payerName TEXT,payerTelephone TEXT,"
    "payerRemark TEXT,payeeName TEXT,payeeCardNO TEXT,amount TEXT,transDate TEXT,transTime TEXT)";
constexpr const char* kSelectTransferRecords = "select * from TransferRecords";
constexpr const char* kDeleteTransferRecord = "DELETE FROM TransferRecords WHERE transfer_record_id = ?";
constexpr const char* kInsertTransferRecord =
    "insert into TransferRecords (transNO,transType,payerCardNO,payerID,payerName,payerTelephone,payerRemark,"
    "payeeName,payeeCardNO,amount,transDate,transTime) values (?,?,?,?,?,?,?,?,?,?,?,?)";

std::string recordText(const platform::Json& request, const char* key) {
    return TradeFields::text(request, key).value_or("");
}

// The file is created private before SQLite opens it; one left wider by an earlier release
// is narrowed.
std::shared_ptr<SQLDatabase> openTransferDatabase() {
    const auto path = TransferRecordStore::databasePath();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (!platform::Paths::writePrivateFile(path, std::string_view())) return nullptr;
    } else {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
    }
    auto db = SQLDatabase::databaseWithPath(path.string());
    if (!db->open()) return nullptr;
    return db;
}

}  // namespace

std::filesystem::path TransferRecordStore::databasePath() { return platform::Paths::documents() / "data.db"; }

bool TransferRecordStore::write(const platform::Json& request) {
    auto db = openTransferDatabase();
    if (!db) return false;
    AbstractTrade::log().log("%s", db->executeUpdate(kCreateTransferRecords) ? "success to creating db table"
                                                                             : "error when creating db table");
    std::vector<int64_t> ids;
    if (auto rows = db->executeQuery(kSelectTransferRecords)) {
        while (rows->next()) ids.push_back(rows->longLongIntForColumn("transfer_record_id"));
        rows->close();
    }
    for (size_t i = 0; i + kKeptRows <= ids.size(); ++i) (void)db->executeUpdate(kDeleteTransferRecord, ids[i]);
    const bool written = db->executeUpdate(
        kInsertTransferRecord, static_cast<long long>(TradeFields::integer(request, "trace")),
        recordText(request, "trans_type"), recordText(request, "pan"), recordText(request, "holder_id"),
        recordText(request, "holder_name"), recordText(request, "telephone"), recordText(request, "order_number"),
        recordText(request, "holder_name2"), recordText(request, "account2"), recordText(request, "amount"),
        recordText(request, "pos_date"), recordText(request, "pos_time"));
    db->close();
    return written;
}

std::vector<TransferRecord> TransferRecordStore::read() {
    std::vector<TransferRecord> records;
    auto db = openTransferDatabase();
    if (!db) return records;
    if (auto rows = db->executeQuery(kSelectTransferRecords)) {
        while (rows->next()) {
            const auto column = [&](const char* name) { return rows->stringForColumn(name).value_or(""); };
            records.push_back({column("transType"), column("transNO"), column("payerCardNO"), column("amount"),
                               column("transDate"), column("transTime"), column("payerID"), column("payerName"),
                               column("payerTelephone"), column("payerRemark"), column("payeeCardNO"),
                               column("payeeName")});
        }
        rows->close();
    }
    db->close();
    return records;
}

}  // namespace pos
