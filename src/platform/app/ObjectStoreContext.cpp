/*
 * Checks new objects against the model, holds them in memory and hands the whole batch to the
 * coordinator on save, clearing it only once that succeeds.
 */
#include "platform/app/ObjectStoreContext.h"

#include <algorithm>

namespace platform {

ObjectStoreContext::ObjectStoreContext(std::shared_ptr<ObjectStoreCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

bool ObjectStoreContext::insertObject(const std::string& entity, const std::map<std::string, std::string>& values) {
    const auto& entities = coordinator_->model().entities();
    const auto found = entities.find(entity);
    if (found == entities.end()) return false;
    // One unknown attribute refuses the whole object, before anything is queued.
    for (const auto& entry : values) {
        if (std::find(found->second.begin(), found->second.end(), entry.first) == found->second.end()) return false;
    }
    std::lock_guard lock(mutex_);
    inserted_.push_back({entity, values});
    return true;
}

bool ObjectStoreContext::hasChanges() const {
    std::lock_guard lock(mutex_);
    return !inserted_.empty();
}

bool ObjectStoreContext::save(Error* error) {
    // The lock is held through the write, so an object inserted meanwhile waits and is not lost in
    // the clear.
    std::lock_guard lock(mutex_);
    if (inserted_.empty()) return true;
    if (!coordinator_->save(inserted_, error)) return false;
    inserted_.clear();
    return true;
}

}  // namespace platform
