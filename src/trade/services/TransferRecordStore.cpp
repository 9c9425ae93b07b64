#include "trade/services/TransferRecordStore.h"

#include <unistd.h>

#include <system_error>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/app/SecretSealer.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

namespace fs = std::filesystem;

// How many stores found wrong may be kept aside within one second.
constexpr int kMostAsideNames = 100;

// The table's layout, kept exactly as earlier releases created it.
constexpr const char* kCreateTransferRecords =
    "CREATE TABLE IF NOT EXISTS 'TransferRecords' (transfer_record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "transNO INTEGER,  transType TEXT, payerCardNO TEXT,payerID TEXT,payerName TEXT,payerTelephone TEXT,"
    "payerRemark TEXT,payeeName TEXT,payeeCardNO TEXT,amount TEXT,transDate TEXT,transTime TEXT)";
constexpr const char* kSelectTransferRecords = "select * from TransferRecords";
constexpr const char* kSelectTransferRecordIDs =
    "select transfer_record_id from TransferRecords order by transfer_record_id";
constexpr const char* kDeleteTransferRecord = "DELETE FROM TransferRecords WHERE transfer_record_id = ?";
constexpr const char* kForgetTransferRecord =
    "DELETE FROM TransferRecords WHERE transNO = ? AND transType = ? AND amount = ? AND transDate = ? AND transTime = ?";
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

// The file is made private before SQLite opens it, never through a link; one left wider by
// an earlier release is narrowed. A missing one is made here, never one in place of a file
// that could not be looked at.
std::shared_ptr<SQLDatabase> openTransferDatabase(std::chrono::milliseconds busyBound) {
    const auto path = TransferRecordStore::databasePath();
    bool created = false;
    const int fd = platform::Paths::openPrivateFile(path, created);
    if (fd < 0) return nullptr;
    ::close(fd);
    auto db = SQLDatabase::databaseWithPath(path.string());
    db->setBusyTimeout(std::chrono::duration<double>(busyBound).count());
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE)) return nullptr;
    return db;
}

// What one write found: the row written; a store that cannot be written just now; or a store
// that reads but is wrong.
enum class Attempt { written, notNow, wrong };

// Only what SQLite read and found wrong makes the store wrong: not a database, damage, or a
// statement of the table's own layout that does not run. Anything else (held past the busy
// bound, full, refused by the system) may work later.
Attempt failedAttempt(const SQLDatabase& db) {
    switch (db.lastErrorCode() & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH: return Attempt::wrong;
        default: return Attempt::notNow;
    }
}

std::optional<std::string> pragmaText(SQLDatabase& db, const char* pragma) {
    const auto result = db.executeQuery(pragma);
    if (!result || !result->next()) return std::nullopt;
    auto text = result->stringForColumnIndex(0);
    result->close();
    return text;
}

Attempt insertRow(SQLDatabase& db, const platform::Json& request, const SealedValues& sealed) {
    const auto check = pragmaText(db, "PRAGMA quick_check");
    if (!check) return failedAttempt(db);
    if (*check != "ok") return Attempt::wrong;
    const bool created = db.executeUpdate(kCreateTransferRecords);
    AbstractTrade::log().log("%s", created ? "success to creating db table" : "error when creating db table");
    if (!created) return failedAttempt(db);
    std::vector<int64_t> ids;
    auto rows = db.executeQuery(kSelectTransferRecordIDs);
    if (!rows) return failedAttempt(db);
    while (rows->next()) ids.push_back(rows->longLongIntForColumn("transfer_record_id"));
    // A step that failed is not the last row.
    const Attempt read = db.hadError() ? failedAttempt(db) : Attempt::written;
    rows->close();
    if (read != Attempt::written) return read;
    for (size_t i = 0; i + TransferRecordStore::kKeptRows <= ids.size(); ++i) {
        if (!db.executeUpdate(kDeleteTransferRecord, ids[i])) return failedAttempt(db);
    }
    const bool inserted = db.executeUpdate(
        kInsertTransferRecord, static_cast<long long>(TradeFields::integer(request, "trace")),
        recordText(request, "trans_type"), sealed.payerCardNO, sealed.payerID, recordText(request, "holder_name"),
        recordText(request, "telephone"), recordText(request, "order_number"), recordText(request, "holder_name2"),
        sealed.payeeCardNO, recordText(request, "amount"), recordText(request, "pos_date"),
        recordText(request, "pos_time"));
    return inserted ? Attempt::written : failedAttempt(db);
}

// The store is checked and the row written in one transaction, which reaches the disk before
// the write returns.
Attempt writeRow(const platform::Json& request, const SealedValues& sealed, std::chrono::milliseconds busyBound) {
    auto db = openTransferDatabase(busyBound);
    if (!db) return Attempt::notNow;
    db->setLogsErrors(false);
    wipeDeletedRows(*db);
    if (!db->beginTransaction()) {
        const Attempt attempt = failedAttempt(*db);
        db->close();
        return attempt;
    }
    Attempt attempt = insertRow(*db, request, sealed);
    if (attempt == Attempt::written && !db->commit()) attempt = failedAttempt(*db);
    if (attempt != Attempt::written) (void)db->rollback();
    db->close();
    return attempt;
}

fs::path withSuffix(fs::path file, const char* suffix) {
    file += suffix;
    return file;
}

bool isPresent(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

// The store found wrong moves beside itself with its journal, named after the moment, never
// over another file.
bool setAside(const fs::path& store) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::wallNow().time_since_epoch()).count();
    const std::string base = store.filename().string() + TransferRecordStore::kAsideMark + std::to_string(seconds);
    fs::path aside = store.parent_path() / base;
    for (int n = 2; isPresent(aside); ++n) {
        if (n > kMostAsideNames) return false;
        aside = store.parent_path() / (base + "-" + std::to_string(n));
    }
    std::error_code error;
    fs::rename(store, aside, error);
    if (error) return false;
    for (const char* journal : {"-journal", "-wal"}) {
        if (isPresent(withSuffix(store, journal)))
            fs::rename(withSuffix(store, journal), withSuffix(aside, journal), error);
    }
    fs::remove(withSuffix(store, "-shm"), error);
    return platform::Paths::syncFolder(store.parent_path());
}

// A row whose sealed numbers do not open is skipped, and costs no other row.
void addRecord(SQLResultSet& rows, const platform::SecretSealer& sealer, std::vector<TransferRecord>& records) {
    const auto column = [&](const char* name) { return rows.stringForColumn(name).value_or(""); };
    const auto payerCardNO = openedValue(sealer, column("payerCardNO"));
    const auto payerID = openedValue(sealer, column("payerID"));
    const auto payeeCardNO = openedValue(sealer, column("payeeCardNO"));
    if (!payerCardNO || !payerID || !payeeCardNO) {
        AbstractTrade::log().log("transfer record %s skipped: its numbers do not open", column("transNO").c_str());
        return;
    }
    records.push_back({column("transType"), column("transNO"), *payerCardNO, column("amount"), column("transDate"),
                       column("transTime"), *payerID, column("payerName"), column("payerTelephone"),
                       column("payerRemark"), *payeeCardNO, column("payeeName")});
}

// Every row into `records`; a store without the table yet reads as wrong, and so as no rows.
Attempt readRows(SQLDatabase& db, std::vector<TransferRecord>& records) {
    auto rows = db.executeQuery(kSelectTransferRecords);
    if (!rows) return failedAttempt(db);
    const auto sealer = recordSealer();
    while (rows->next()) addRecord(*rows, sealer, records);
    // A step that failed is not the last row.
    const Attempt read = db.hadError() ? failedAttempt(db) : Attempt::written;
    rows->close();
    if (read != Attempt::written) records.clear();
    return read;
}

}  // namespace

std::filesystem::path TransferRecordStore::databasePath() { return platform::Paths::documents() / "data.db"; }

// A store found wrong is kept aside and the row written to a new one.
TransferRecordStore::Keeping TransferRecordStore::write(const platform::Json& request,
                                                        std::chrono::milliseconds busyBound) {
    const auto sealed = sealedValues(request);
    if (!sealed) {
        AbstractTrade::log().log("the transfer record is not written: its numbers could not be sealed");
        return {};
    }
    const Attempt attempt = writeRow(request, *sealed, busyBound);
    if (attempt == Attempt::written) return {true, false};
    if (attempt == Attempt::notNow) {
        AbstractTrade::log().log("the transfer record is not written: the records cannot be written just now");
        return {};
    }
    if (!setAside(databasePath())) {
        AbstractTrade::log().log("the transfer records do not read and cannot be moved aside");
        return {};
    }
    AbstractTrade::log().log("the transfer records do not read; they are kept aside and new ones started");
    return {writeRow(request, *sealed, busyBound) == Attempt::written, true};
}

bool TransferRecordStore::forget(const platform::Json& request, std::chrono::milliseconds busyBound) {
    if (!isPresent(databasePath())) return true;
    auto db = openTransferDatabase(busyBound);
    if (!db) return false;
    db->setLogsErrors(false);
    wipeDeletedRows(*db);
    const bool forgotten =
        db->executeUpdate(kForgetTransferRecord, static_cast<long long>(TradeFields::integer(request, "trace")),
                          recordText(request, "trans_type"), recordText(request, "amount"),
                          recordText(request, "pos_date"), recordText(request, "pos_time"));
    db->close();
    return forgotten;
}

std::optional<std::vector<TransferRecord>> TransferRecordStore::read(std::chrono::milliseconds busyBound) {
    if (!isPresent(databasePath())) return std::vector<TransferRecord>{};
    auto db = openTransferDatabase(busyBound);
    if (!db) {
        AbstractTrade::log().log("the transfer records cannot be opened just now");
        return std::nullopt;
    }
    db->setLogsErrors(false);
    std::vector<TransferRecord> records;
    const Attempt attempt = readRows(*db, records);
    db->close();
    if (attempt == Attempt::written) return records;
    if (attempt == Attempt::notNow) {
        AbstractTrade::log().log("the transfer records cannot be read just now");
        return std::nullopt;
    }
    AbstractTrade::log().log("the transfer records do not read; none are shown");
    return std::vector<TransferRecord>{};
}

void TransferRecordStore::readInBackground(ReadDone done, std::chrono::milliseconds busyBound) {
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([done = std::move(done), busyBound] {
        auto records = read(busyBound);
        platform::DispatchQueue::main()->async(
            [done, records = std::move(records)]() mutable { done(std::move(records)); });
    });
}

}  // namespace pos
