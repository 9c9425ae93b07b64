#pragma once
// A scratch pad over an object store: new objects wait in it until save() writes them
// through the coordinator in one go.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/ObjectStoreCoordinator.h"

namespace platform {

class ObjectStoreContext {
public:
    explicit ObjectStoreContext(std::shared_ptr<ObjectStoreCoordinator> coordinator);

    const std::shared_ptr<ObjectStoreCoordinator>& coordinator() const { return coordinator_; }

    // Queues a new object; false for an entity or attribute the model does not have.
    [[nodiscard]] bool insertObject(const std::string& entity, const std::map<std::string, std::string>& values);
    bool hasChanges() const;
    // Writes the queued objects; they stay queued when the write fails (false, *error set).
    [[nodiscard]] bool save(Error* error);

private:
    std::shared_ptr<ObjectStoreCoordinator> coordinator_;
    mutable std::mutex mutex_;
    std::vector<ObjectStoreCoordinator::PendingObject> inserted_;
};

}  // namespace platform
