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
constexpr int64_t kTakenAheadSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(PartnerCallIn::kTakenAhead).count();

constexpr const char* kSchema[] = {
    ("CREATE TABLE served_call(identity TEXT PRIMARY KEY NOT NULL, taken_at INTEGER NOT NULL,"
     " kept_until INTEGER NOT NULL, answer TEXT, earlier_url TEXT NOT NULL) STRICT"),
    "CREATE INDEX served_call_kept_until ON served_call(kept_until)",
    "CREATE TABLE memory(name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) STRICT",
};
constexpr const char* kRefusedThrough = "refused_through";

// What is at a path of the memory, links not followed. Unknown when the system cannot tell
// just now (a folder on the way that cannot be searched, a loop of links, an I/O error):
// that says nothing of the file, which is neither absent nor wrong.
enum class Found { absent, file, other, unknown };

Found foundAt(const fs::path& file) {
    std::error_code error;
    const auto type = fs::symlink_status(file, error).type();
    if (type == fs::file_type::not_found) return Found::absent;
    if (error) return Found::unknown;
    return type == fs::file_type::regular ? Found::file : Found::other;
}

void logUnreadableNow(const fs::path& file) {
    AppLog::log().log("the partner calls taken cannot be read from %s just now; it is kept as it is",
                      file.filename().c_str());
}

}  // namespace

ServedCallStore::ServedCallStore(fs::path folder, std::chrono::milliseconds busyBound)
    : folder_(std::move(folder)), busyBound_(busyBound) {}

ServedCallStore::~ServedCallStore() { close(); }

void ServedCallStore::close() {
    if (db_) (void)db_->close();
    db_.reset();
}

ServedCallStore::Access ServedCallStore::open(int64_t now) {
    if (db_) return Access::ready;
    folder_.removeLeftovers();
    if (const auto found = folder_.lastDamageFound()) refuseThrough(*found + kTakenAheadSeconds);
    const auto earlier = EarlierServedCallsFile::read(folder_.earlier(), now);
    if (earlier.state == EarlierServedCallsFile::State::unreadable) {
        logUnreadableNow(folder_.earlier());
        return Access::busy;
    }
    if (earlier.state == EarlierServedCallsFile::State::damaged && !setAside(folder_.earlier(), now))
        return Access::unusable;
    if (const Access access = openStore(now); access != Access::ready) return access;
    bool ready = true;
    if (earlier.state == EarlierServedCallsFile::State::read) {
        std::error_code error;
        ready = moveInEarlier(earlier.calls) && fs::remove(folder_.earlier(), error) &&
                platform::Paths::syncFolder(folder_.folder());
    }
    if (ready && refusedThrough_) ready = rememberRefusal(*refusedThrough_);
    if (ready) return Access::ready;
    const Access access = accessAfterFailure();
    close();
    if (access == Access::unusable) (void)setAside(folder_.store(), now);
    return access;
}

// The store found wrong is kept aside and a new one made in its place; one that cannot be
// read just now stays as it is. Where no store was found, one that cannot be made just now (a
// full disk, a folder briefly away) refuses this call only: nothing was found wrong.
ServedCallStore::Access ServedCallStore::openStore(int64_t now) {
    switch (foundAt(folder_.store())) {
        case Found::absent: return openNew(Access::busy);
        case Found::unknown: logUnreadableNow(folder_.store()); return Access::busy;
        case Found::file:
        case Found::other: break;
    }
    const Reading reading = openExisting();
    if (reading == Reading::ready) return Access::ready;
    close();
    if (reading == Reading::unreadable) {
        logUnreadableNow(folder_.store());
        return Access::busy;
    }
    if (!setAside(folder_.store(), now)) return Access::unusable;
    return openNew(Access::unusable);
}

ServedCallStore::Access ServedCallStore::openNew(Access notMade) {
    if (!createStore()) return notMade;
    const Reading reading = openExisting();
    if (reading == Reading::ready) return Access::ready;
    close();
    return reading == Reading::unreadable ? Access::busy : Access::unusable;
}

// Every step tells a store that reads but is wrong from one that cannot be read now.
ServedCallStore::Reading ServedCallStore::openExisting() {
    switch (foundAt(folder_.store())) {
        case Found::file: break;
        case Found::other: return Reading::wrong;
        case Found::absent:
        case Found::unknown: return Reading::unreadable;
    }
    db_ = SQLDatabase::databaseWithPath(folder_.store().string());
    // A damaged store is expected here, and told in the app's log once it is kept aside.
    db_->setLogsErrors(false);
    db_->setBusyTimeout(std::chrono::duration<double>(busyBound_).count());
    if (!db_->openWithFlags(SQLITE_OPEN_READWRITE)) return Reading::unreadable;
    db_->setShouldCacheStatements(true);
    const auto marker = pragmaText("application_id");
    const auto version = marker ? pragmaText("user_version") : std::nullopt;
    if (!version) return failedReading();
    if (*marker != std::to_string(kApplicationID) || *version != std::to_string(kSchemaVersion)) return Reading::wrong;
    const auto check = pragmaText("quick_check");
    if (!check) return failedReading();
    if (*check != "ok") return Reading::wrong;
    // A store of an earlier release in WAL mode is checkpointed into its main file here.
    const auto mode = pragmaText("journal_mode=DELETE");
    if (!mode) return failedReading();
    if (*mode != "delete") return Reading::unreadable;
    // The journal's removal, which commits, reaches the disk too.
    if (!db_->executeUpdate("PRAGMA synchronous=EXTRA")) return failedReading();
    const auto refused = db_->executeQuery("SELECT value FROM memory WHERE name = ?", kRefusedThrough);
    if (!refused) return failedReading();
    if (refused->next()) {
        refuseThrough(refused->longForColumnIndex(0));
        refused->close();
    }
    return db_->hadError() ? failedReading() : Reading::ready;
}

// Only what a readable file says makes it wrong: not a database, damage found, or statements
// of its own schema that do not run. Anything else (busy, locked, refused by the system) is a
// read that may work later.
ServedCallStore::Reading ServedCallStore::failedReading() const {
    switch (db_->lastErrorCode() & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH: return Reading::wrong;
        default: return Reading::unreadable;
    }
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
        "INSERT INTO memory(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET value = max(value, "
        "excluded.value)",
        kRefusedThrough, through);
}

void ServedCallStore::refuseThrough(int64_t through) {
    refusedThrough_ = std::max(refusedThrough_.value_or(through), through);
}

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

ServedCallStore::Access ServedCallStore::accessAfterFailure() const {
    return lastErrorIsDamage() ? Access::unusable : Access::busy;
}

ServedCallStore::Lookup ServedCallStore::find(const std::string& identity, int64_t now) {
    // Nothing is made for a look-up while nothing was ever kept.
    if (!db_ && foundAt(folder_.store()) == Found::absent && foundAt(folder_.earlier()) == Found::absent)
        return {true, false, std::nullopt};
    switch (open(now)) {
        case Access::ready: break;
        case Access::busy: return {false, true, std::nullopt};
        case Access::unusable: return {};
    }
    const auto result = db_->executeQuery(
        "SELECT taken_at, kept_until, answer, earlier_url FROM served_call WHERE identity = ? AND kept_until >= ?",
        identity, now);
    if (!result || !result->next()) {
        if (result && !db_->hadError()) return {true, false, std::nullopt};
        if (!lastErrorIsDamage()) return {false, true, std::nullopt};
        damaged(now);
        return {};
    }
    ServedCallRow call{identity, result->longForColumnIndex(0), result->longForColumnIndex(1),
                       result->stringForColumnIndex(2), result->stringForColumnIndex(3).value_or("")};
    result->close();
    return {true, false, std::move(call)};
}

ServedCallStore::Keeping ServedCallStore::keep(const ServedCallRow& call, size_t bound, int64_t now) {
    switch (open(now)) {
        case Access::ready: break;
        case Access::busy: return Keeping::failed;
        case Access::unusable: return Keeping::damaged;
    }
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
