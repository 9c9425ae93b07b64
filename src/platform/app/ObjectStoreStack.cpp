/*
 * Builds a model, a coordinator and a context on demand, each getter asking the one beneath it and
 * caching what it gets. The getters and saveContext() hold the same mutex while they call one
 * another, so it has to be recursive. A model that fails to load is not tried again by this stack,
 * and a store that fails to open is retried only for the one error code that allows it. Failures
 * end in failed(), which keeps the last one and logs it.
 */
#include "platform/app/ObjectStoreStack.h"

namespace platform {

namespace {

std::string describeUserInfo(const Error& error) {
    std::string text = "{";
    for (const auto& [key, value] : error.userInfo) {
        // A size above 1 means a pair already follows the brace: a=1 and b=2 give "{a = 1, b =
        // 2}".
        if (text.size() > 1) text += ", ";
        text += key + " = " + value;
    }
    return text + "}";
}

}  // namespace

ObjectStoreStack::ObjectStoreStack(std::string modelName, std::filesystem::path storeFile)
    : modelName_(std::move(modelName)), storeFile_(std::move(storeFile)) {}

Logger& ObjectStoreStack::logger() {
    static Logger instance("ObjectStore", false);
    return instance;
}

std::shared_ptr<const ObjectStoreModel> ObjectStoreStack::managedObjectModel() {
    std::lock_guard lock(mutex_);
    if (modelTried_) return model_;
    // Set before the attempt, so after a failure later calls return the null model_ without
    // loading or logging again.
    modelTried_ = true;
    Error error;
    auto model = ObjectStoreModel::named(modelName_, &error);
    if (!model) {
        failed(error);
        return nullptr;
    }
    model_ = std::make_shared<const ObjectStoreModel>(std::move(*model));
    return model_;
}

std::shared_ptr<ObjectStoreCoordinator> ObjectStoreStack::persistentStoreCoordinator() {
    std::lock_guard lock(mutex_);
    if (coordinatorTried_) return coordinator_;
    const auto model = managedObjectModel();
    coordinatorTried_ = true;
    if (!model) return nullptr;
    auto coordinator = std::make_shared<ObjectStoreCoordinator>(*model);
    Error error;
    if (!coordinator->addSQLiteStore(storeFile_, &error)) {
        failed(error);
        // One that cannot be read just now is tried again at the next use.
        if (error.code == ObjectStoreCoordinator::kNotReadableNow) coordinatorTried_ = false;
        return nullptr;
    }
    coordinator_ = std::move(coordinator);
    return coordinator_;
}

std::shared_ptr<ObjectStoreContext> ObjectStoreStack::managedObjectContext() {
    std::lock_guard lock(mutex_);
    // Only a built context is cached; after a null, the next call asks the coordinator getter
    // again, which decides whether the store gets another try.
    if (context_) return context_;
    const auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    context_ = std::make_shared<ObjectStoreContext>(coordinator);
    return context_;
}

bool ObjectStoreStack::saveContext() {
    std::lock_guard lock(mutex_);
    const auto context = managedObjectContext();
    if (!context) return false;
    // Having nothing to save counts as success, but only once the context, and so the store, could
    // be built.
    if (!context->hasChanges()) return true;
    Error error;
    if (context->save(&error)) return true;
    failed(error);
    return false;
}

std::optional<Error> ObjectStoreStack::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// Callers hold mutex_. A later success does not clear lastError_.
void ObjectStoreStack::failed(const Error& error) {
    lastError_ = error;
    logger().log("Unresolved error %s, %s", error.toString().c_str(), describeUserInfo(error).c_str());
}

}  // namespace platform
