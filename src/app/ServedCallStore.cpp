#include "app/ServedCallStore.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/AppLog.h"
#include "app/EarlierServedCallsFile.h"
#include "app/PartnerCallIn.h"
#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Paths.h"

namespace pos {

namespace {

namespace fs = std::filesystem;

// Marks the file as this memory's, so that any other file (an empty one too) reads as damaged.
constexpr int32_t kApplicationID = 0x53504331;
constexpr int kSchemaVersion = 1;
constexpr int64_t kTakenAheadSeconds = std::chrono::duration_cast<std::chrono::seconds>(PartnerCallIn::kTakenAhead).count();

constexpr const char* kSchema[] = {
    ("CREATE TABLE served_call(identity TEXT PRIMARY KEY NOT NULL, taken_at INTEGER NOT NULL,"
     " kept_until INTEGER NOT NULL, answer TEXT, earlier_url TEXT NOT NULL) STRICT"),
    "CREATE INDEX served_call_kept_until ON served_call(kept_until)",
    "CREATE TABLE memory(name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) STRICT",
};
constexpr const char* kRefusedThrough = "refused_through";

bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() == fs::file_type::regular;
}

bool isPresent(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

}  // namespace

ServedCallStore::ServedCallStore(fs::path folder) : folder_(std::move(folder)) {}

ServedCallStore::~ServedCallStore() { close(); }

void ServedCallStore::close() {
    if (db_) (void)db_->close();
    db_.reset();
}

bool ServedCallStore::open(int64_t now) {
    if (db_) return true;
    folder_.removeLeftovers();
    if (const auto found = folder_.lastDamageFound()) refuseThrough(*found + kTakenAheadSeconds);
    const auto earlier = EarlierServedCallsFile::read(folder_.earlier(), now);
    if (earlier.state == EarlierServedCallsFile::State::damaged && !setAside(folder_.earlier(), now)) return false;
    if (!openStore(now)) return false;
    bool ready = true;
    if (earlier.state == EarlierServedCallsFile::State::read) {
        std::error_code error;
        ready = moveInEarlier(earlier.calls) && fs::remove(folder_.earlier(), error) &&
                platform::Paths::syncFolder(folder_.folder());
    }
    if (ready && refusedThrough_) ready = rememberRefusal(*refusedThrough_);
    if (!ready) close();
    return ready;
}

// The store found damaged is kept aside and a new one made in its place.
bool ServedCallStore::openStore(int64_t now) {
    if (isPresent(folder_.store())) {
        if (openExisting()) return true;
        close();
        if (!setAside(folder_.store(), now)) return false;
    }
    return createStore() && openExisting();
}

bool ServedCallStore::openExisting() {
    if (!isRegularFile(folder_.store())) return false;
    db_ = SQLDatabase::databaseWithPath(folder_.store().string());
    // A damaged store is expected here, and told in the app's log once it is kept aside.
    db_->setLogsErrors(false);
    if (!db_->openWithFlags(SQLITE_OPEN_READWRITE)) return false;
    db_->setShouldCacheStatements(true);
    if (db_->applicationID() != kApplicationID || pragmaText("user_version") != std::to_string(kSchemaVersion))
        return false;
    if (pragmaText("quick_check") != "ok") return false;
    if (pragmaText("journal_mode=WAL") != "wal" || !db_->executeUpdate("PRAGMA synchronous=FULL")) return false;
    const auto refused = db_->executeQuery("SELECT value FROM memory WHERE name = ?", kRefusedThrough);
    if (!refused) return false;
    if (refused->next()) refuseThrough(refused->longForColumnIndex(0));
    return !db_->hadError();
}

// Built whole beside the store and renamed into place, so that a store is never half made.
bool ServedCallStore::createStore() {
    const fs::path building = folder_.newStore();
    ServedCallFolder::removeStore(building);
    bool built = false;
    {
        auto db = SQLDatabase::databaseWithPath(building.string());
        if (db->open() && db->beginTransaction()) {
            built = true;
            for (const char* statement : kSchema) built = built && db->executeUpdate(statement);
            built = built && db->executeUpdate("PRAGMA user_version=" + std::to_string(kSchemaVersion)) && db->commit();
            db->setApplicationID(kApplicationID);
            built = built && db->applicationID() == kApplicationID;
        }
        built = db->close() && built;
    }
    std::error_code error;
    if (built) fs::rename(building, folder_.store(), error);
    if (!built || error) {
        ServedCallFolder::removeStore(building);
        return false;
    }
    return platform::Paths::syncFolder(folder_.folder());
}

bool ServedCallStore::moveInEarlier(const std::vector<ServedCallRow>& calls) {
    if (!db_->beginTransaction()) return false;
    for (const auto& call : calls) {
        if (!insert(call, false)) {
            (void)db_->rollback();
            return false;
        }
    }
    return db_->commit();
}

bool ServedCallStore::rememberRefusal(int64_t through) {
    return db_->executeUpdate(
        "INSERT INTO memory(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET value = max(value, excluded.value)",
        kRefusedThrough, through);
}

void ServedCallStore::refuseThrough(int64_t through) { refusedThrough_ = std::max(refusedThrough_.value_or(through), through); }

std::optional<std::string> ServedCallStore::pragmaText(const std::string& pragma) {
    const auto result = db_->executeQuery("PRAGMA " + pragma);
    if (!result || !result->next()) return std::nullopt;
    auto text = result->stringForColumnIndex(0);
    result->close();
    return text;
}

bool ServedCallStore::lastErrorIsDamage() const {
    const int code = db_->lastErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

ServedCallStore::Lookup ServedCallStore::find(const std::string& identity, int64_t now) {
    // Nothing is made for a look-up while nothing was ever kept.
    if (!db_ && !isPresent(folder_.store()) && !isPresent(folder_.earlier())) return {true, std::nullopt};
    if (!open(now)) return {};
    const auto result = db_->executeQuery(
        "SELECT taken_at, kept_until, answer, earlier_url FROM served_call WHERE identity = ? AND kept_until >= ?",
        identity, now);
    if (!result) {
        if (lastErrorIsDamage()) damaged(now);
        return {};
    }
    if (!result->next()) {
        if (db_->hadError()) {
            if (lastErrorIsDamage()) damaged(now);
            return {};
        }
        return {true, std::nullopt};
    }
    ServedCallRow call{identity, result->longForColumnIndex(0), result->longForColumnIndex(1),
                       result->stringForColumnIndex(2), result->stringForColumnIndex(3).value_or("")};
    result->close();
    return {true, std::move(call)};
}

ServedCallStore::Keeping ServedCallStore::keep(const ServedCallRow& call, size_t bound, int64_t now) {
    if (!open(now)) return Keeping::damaged;
    bool full = false;
    const bool begun = db_->beginTransaction();
    if (begun && keepInTransaction(call, bound, now, full) && db_->commit()) return Keeping::kept;
    const bool damage = lastErrorIsDamage();
    if (begun) (void)db_->rollback();
    if (damage) {
        damaged(now);
        return Keeping::damaged;
    }
    return full ? Keeping::full : Keeping::failed;
}

// A call is forgotten once it can no longer be taken; never earlier, whatever the count.
bool ServedCallStore::keepInTransaction(const ServedCallRow& call, size_t bound, int64_t now, bool& full) {
    if (!db_->executeUpdate("DELETE FROM served_call WHERE kept_until < ?", now)) return false;
    const auto kept = db_->executeQuery("SELECT 1 FROM served_call WHERE identity = ?", call.identity);
    if (!kept) return false;
    const bool known = kept->next();
    kept->close();
    if (db_->hadError()) return false;
    if (!known) {
        const auto count = db_->executeQuery("SELECT count(*) FROM served_call");
        if (!count || !count->next()) return false;
        full = count->longForColumnIndex(0) >= static_cast<int64_t>(bound);
        count->close();
        if (full) return false;
    }
    return insert(call, true);
}

bool ServedCallStore::insert(const ServedCallRow& call, bool replace) {
    const SQLValue answer = call.answer ? SQLValue(*call.answer) : SQLValue();
    return db_->executeUpdate(replace ? "INSERT OR REPLACE INTO served_call VALUES(?, ?, ?, ?, ?)"
                                      : "INSERT OR IGNORE INTO served_call VALUES(?, ?, ?, ?, ?)",
                              call.identity, call.takenAt, call.until, answer, call.earlierURL);
}

void ServedCallStore::damaged(int64_t now) {
    close();
    if (setAside(folder_.store(), now)) (void)open(now);
}

// Every call that could have been taken until now is refused, whether the file moves or not.
bool ServedCallStore::setAside(const fs::path& file, int64_t now) {
    refuseThrough(now + kTakenAheadSeconds);
    const bool moved = folder_.setAside(file, now);
    AppLog::log().log("the partner calls taken could not be read from %s%s", file.filename().c_str(),
                      moved ? "; it is kept aside" : " and it cannot be moved aside");
    return moved;
}

}  // namespace pos
