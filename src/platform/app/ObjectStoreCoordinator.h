#pragma once
// Connects an object-store model to its SQLite file: opens (or creates) the file and its
// tables, and writes a batch of new objects in one transaction.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/ObjectStoreModel.h"
#include "platform/foundation/Error.h"

struct sqlite3;

namespace platform {

class ObjectStoreCoordinator {
public:
    // An object not saved yet: its entity and its attribute values.
    struct PendingObject {
        std::string entity;
        std::map<std::string, std::string> values;
    };

    // The error code of a store that could not be read just now (another connection held it
    // past kBusyBound, the system refused a read): it may open later, unlike a file that is
    // not a store.
    static constexpr long kNotReadableNow = 7;
    static constexpr int kBusyBoundMilliseconds = 1000;

    explicit ObjectStoreCoordinator(ObjectStoreModel model);
    ~ObjectStoreCoordinator();
    ObjectStoreCoordinator(const ObjectStoreCoordinator&) = delete;
    ObjectStoreCoordinator& operator=(const ObjectStoreCoordinator&) = delete;

    const ObjectStoreModel& model() const { return model_; }

    // Opens the SQLite file (created 0600 when missing) as the store, waiting up to the busy
    // bound for another connection that holds it. False, with *error set, when it cannot be
    // opened or is not a store; a coordinator holds one store at most.
    [[nodiscard]] bool addSQLiteStore(const std::filesystem::path& file, Error* error);
    bool hasStore() const;
    // Writes the objects all or none. False, with *error set, when no store is added or the
    // write fails.
    [[nodiscard]] bool save(const std::vector<PendingObject>& objects, Error* error);

private:
    ObjectStoreModel model_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace platform
