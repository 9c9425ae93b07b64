#pragma once
// The app's object store, built piece by piece on first use: the model from its resource, a
// coordinator with the SQLite file, and the context over it. A store that cannot be opened
// or saved is logged and remembered; the app goes on without it. One that could not be read
// just now (held elsewhere past the busy bound) is tried again at the next use.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app/ObjectStoreContext.h"
#include "platform/app/ObjectStoreCoordinator.h"
#include "platform/app/ObjectStoreModel.h"
#include "platform/foundation/Log.h"

namespace platform {

class ObjectStoreStack {
public:
    // Nothing is read or created until a getter or saveContext() is called.
    ObjectStoreStack(std::string modelName, std::filesystem::path storeFile);

    // Off unless switched on.
    static Logger& logger();

    // Null when the model resource is missing or malformed.
    std::shared_ptr<const ObjectStoreModel> managedObjectModel();
    // Null when there is no model or the store file cannot be opened.
    std::shared_ptr<ObjectStoreCoordinator> persistentStoreCoordinator();
    // Null when there is no coordinator.
    std::shared_ptr<ObjectStoreContext> managedObjectContext();

    // Saves the context when it has changes (building the stack, and so the store file, when
    // it was never touched). False when the store could not be opened or the save failed.
    bool saveContext();

    // The last failure to build or save, for whoever wants to show it.
    std::optional<Error> lastError() const;
    const std::filesystem::path& storeFile() const { return storeFile_; }

private:
    void failed(const Error& error);

    std::string modelName_;
    std::filesystem::path storeFile_;
    mutable std::recursive_mutex mutex_;
    bool modelTried_ = false;
    bool coordinatorTried_ = false;
    std::shared_ptr<const ObjectStoreModel> model_;
    std::shared_ptr<ObjectStoreCoordinator> coordinator_;
    std::shared_ptr<ObjectStoreContext> context_;
    std::optional<Error> lastError_;
};

}  // namespace platform
