/*
 * Stores objects as rows of one SQLite table, each row holding the entity name and the values as
 * JSON text. addSQLiteStore must succeed before save can work; it opens the file, creating it if
 * needed, and the handle is kept until destruction. save writes its batch in one transaction, so
 * either all the objects are stored or none. A mutex lets threads share the one handle.
 */
#include "platform/app/ObjectStoreCoordinator.h"

#include <sqlite3.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZENTITY TEXT NOT NULL, ZVALUES TEXT NOT NULL)";

bool failWithFile(Error* error, long code, std::string description, const std::filesystem::path& file) {
    if (error) {
        *error = Error{ObjectStoreModel::kErrorDomain, code, std::move(description), {{"path", file.string()}}};
    }
    return false;
}

std::string messageOf(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Only a file SQLite read and found wrong is not a store; anything else may pass.
bool foundWrong(sqlite3* db) {
    // The mask reduces an extended code to its primary one: 267 (SQLITE_CORRUPT_VTAB) becomes 11,
    // SQLITE_CORRUPT. A null handle means SQLite could not allocate one, which says nothing about
    // the file.
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
}

bool insert(sqlite3* db, const ObjectStoreCoordinator::PendingObject& object) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO ZOBJECT (ZENTITY, ZVALUES) VALUES (?, ?)", -1, &statement, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    Json values = Json::object();
    for (const auto& [name, value] : object.values) values[name] = value;
    const std::string text = dumpJson(values);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(statement, 1, object.entity.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}

}  // namespace

ObjectStoreCoordinator::ObjectStoreCoordinator(ObjectStoreModel model) : model_(std::move(model)) {}

ObjectStoreCoordinator::~ObjectStoreCoordinator() {
    if (db_) sqlite3_close(db_);
}

bool ObjectStoreCoordinator::addSQLiteStore(const std::filesystem::path& file, Error* error) {
    std::lock_guard lock(mutex_);
    if (db_) return failWithFile(error, 2, "the coordinator already has a store", file);
    std::error_code statusError;
    const auto type = std::filesystem::status(file, statusError).type();
    // The type none means the status could not be read, unlike not_found, which is a clear answer
    // and leads to a new file.
    if (type == std::filesystem::file_type::none)
        return failWithFile(error, kNotReadableNow, "cannot open the store just now: " + statusError.message(), file);
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
        return failWithFile(error, 4, "cannot open the store: it is not a file", file);
    // A new file is made private first; SQLite keeps the mode of the file it opens.
    if (type == std::filesystem::file_type::not_found &&
        (!Paths::createPrivateDirectory(file.parent_path()) || !Paths::writePrivateFile(file, std::string_view()))) {
        return failWithFile(error, 3, "cannot create the store file", file);
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist, which the step above ensures. SQLite
    // takes an empty file as an empty database, and kSchema then adds the table.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db, kBusyBoundMilliseconds) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Message and verdict are read from the handle, so both come before the close.
        const std::string message = messageOf(db);
        const bool wrong = foundWrong(db);
        sqlite3_close(db);
        if (!wrong) return failWithFile(error, kNotReadableNow, "cannot open the store just now: " + message, file);
        return failWithFile(error, 4, "cannot open the store: " + message, file);
    }
    db_ = db;
    return true;
}

bool ObjectStoreCoordinator::hasStore() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

bool ObjectStoreCoordinator::save(const std::vector<PendingObject>& objects, Error* error) {
    std::lock_guard lock(mutex_);
    if (!db_) return failWithFile(error, 5, "no store to save to", {});
    // IMMEDIATE takes the write lock at once, so a database busy elsewhere fails here, before any
    // insert.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failWithFile(error, 6, "cannot save: " + messageOf(db_), sqlite3_db_filename(db_, "main"));
    }
    for (const auto& object : objects) {
        if (!insert(db_, object)) {
            // Copied before the ROLLBACK, which would replace the handle's error text.
            const std::string message = messageOf(db_);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return failWithFile(error, 6, "cannot save: " + message, sqlite3_db_filename(db_, "main"));
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = messageOf(db_);
        // A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return failWithFile(error, 6, "cannot save: " + message, sqlite3_db_filename(db_, "main"));
    }
    return true;
}

}  // namespace platform
