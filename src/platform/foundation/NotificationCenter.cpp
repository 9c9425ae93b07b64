/*
 * Keeps a list of observers under a mutex and passes each posted notification to those that match.
 * post copies the matching observers under the lock and delivers after releasing it, so a block
 * may itself add, remove or post. Shared ownership keeps an observer alive while a queued delivery
 * waits, and its removed flag makes that delivery do nothing if it was removed meanwhile.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

// Apart from removed, the fields are set before the observer enters the list and not changed
// afterwards, so deliveries read them without the lock.
struct NotificationCenter::Observer {
    Token token = 0;
    std::string name;
    std::shared_ptr<DispatchQueue> queue;
    Block block;
    const void* object = nullptr;
    // Checked right before each delivery starts; set by removeObserver.
    std::atomic<bool> removed{false};

    bool matches(const std::string& postedName, const void* sender) const {
        // An observer with an empty name and a sender matches any name from that sender, but not a
        // post with a null sender.
        return (name.empty() || name == postedName) && (object == nullptr || object == sender);
    }

    void deliver(const Notification& notification) const {
        if (!removed.load()) block(notification);
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // lives until the process ends
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          std::shared_ptr<DispatchQueue> queue,
                                                          Block block, const void* object) {
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    observer->object = object;
    std::lock_guard<std::mutex> lock(mutex_);
    observer->token = nextToken_++;
    // An empty block would throw when called, so it is not stored; its token is still valid to
    // remove, which then finds nothing.
    if (observer->block) observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Observer> removed;  // released outside the lock: the block may own anything
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [token](const auto& observer) { return observer->token == token; });
    if (it == observers_.end()) return;
    (*it)->removed.store(true);
    removed = std::move(*it);
    observers_.erase(it);
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo, const void* object) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->matches(name, object)) matching.push_back(observer);
        }
    }
    if (matching.empty()) return;
    // One immutable copy is shared by all deliveries, since queued ones can run after post has
    // returned.
    auto notification = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
    for (const auto& observer : matching) {
        if (observer->queue) {
            observer->queue->async([observer, notification] { observer->deliver(*notification); });
        } else {
            observer->deliver(*notification);
        }
    }
}

}  // namespace platform
