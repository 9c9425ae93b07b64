#include "trade/services/TransferRecordStore.h"

#include <system_error>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/app/SecretSealer.h"
#include "platform/app/SecretStore.h"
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

// The card numbers and the ID number are kept sealed under this secret of the app's secret
// store; the other columns stay as they are.
constexpr const char* kSealKeyName = "transferRecords.key";

platform::SecretSealer recordSealer() { return platform::SecretSealer(platform::SecretStore::shared(), kSealKeyName); }

std::string recordText(const platform::Json& request, const char* key) {
    return TradeFields::text(request, key).value_or("");
}

struct SealedValues {
    std::string payerCardNO;
    std::string payerID;
    std::string payeeCardNO;
};

std::optional<SealedValues> sealedValues(const platform::Json& request) {
    const auto sealer = recordSealer();
    auto payerCardNO = sealer.seal(recordText(request, "pan"));
    auto payerID = sealer.seal(recordText(request, "holder_id"));
    auto payeeCardNO = sealer.seal(recordText(request, "account2"));
    if (!payerCardNO || !payerID || !payeeCardNO) return std::nullopt;
    return SealedValues{std::move(*payerCardNO), std::move(*payerID), std::move(*payeeCardNO)};
}

// A value written before values were sealed is read as it is; a sealed one that does not open
// (changed, or its key gone) gives nothing.
std::optional<std::string> openedValue(const platform::SecretSealer& sealer, const std::string& stored) {
    if (!platform::SecretSealer::isSealed(stored)) return stored;
    return sealer.open(stored);
}

// Rows deleted from the file are overwritten, so a dropped row leaves no number behind.
void wipeDeletedRows(SQLDatabase& db) {
    if (auto rows = db.executeQuery("PRAGMA secure_delete = ON")) {
        (void)rows->next();
        rows->close();
    }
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
    const auto sealed = sealedValues(request);
    if (!sealed) {
        AbstractTrade::log().log("the transfer record is not written: its numbers could not be sealed");
        return false;
    }
    auto db = openTransferDatabase();
    if (!db) return false;
    wipeDeletedRows(*db);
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
        recordText(request, "trans_type"), sealed->payerCardNO, sealed->payerID, recordText(request, "holder_name"),
        recordText(request, "telephone"), recordText(request, "order_number"), recordText(request, "holder_name2"),
        sealed->payeeCardNO, recordText(request, "amount"), recordText(request, "pos_date"),
        recordText(request, "pos_time"));
    db->close();
    return written;
}

std::vector<TransferRecord> TransferRecordStore::read() {
    std::vector<TransferRecord> records;
    auto db = openTransferDatabase();
    if (!db) return records;
    const auto sealer = recordSealer();
    if (auto rows = db->executeQuery(kSelectTransferRecords)) {
        while (rows->next()) {
            const auto column = [&](const char* name) { return rows->stringForColumn(name).value_or(""); };
            const auto payerCardNO = openedValue(sealer, column("payerCardNO"));
            const auto payerID = openedValue(sealer, column("payerID"));
            const auto payeeCardNO = openedValue(sealer, column("payeeCardNO"));
            if (!payerCardNO || !payerID || !payeeCardNO) {
                AbstractTrade::log().log("transfer record %s skipped: its numbers do not open",
                                         column("transNO").c_str());
                continue;
            }
            records.push_back({column("transType"), column("transNO"), *payerCardNO, column("amount"),
                               column("transDate"), column("transTime"), *payerID, column("payerName"),
                               column("payerTelephone"), column("payerRemark"), *payeeCardNO, column("payeeName")});
        }
        rows->close();
    }
    db->close();
    return records;
}

}  // namespace pos
