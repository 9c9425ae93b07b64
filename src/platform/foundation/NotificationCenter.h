#pragma once
// Named notifications with a user-info map, delivered to observer blocks on a queue of the
// observer's choice (or on the posting thread).
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class DispatchQueue;

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    UserInfo userInfo;
};

class NotificationCenter {
public:
    using Token = unsigned long long;
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null queue delivers on the posting
    // thread; a non-null object only matches notifications posted with that sender.
    Token addObserver(const std::string& name, std::shared_ptr<DispatchQueue> queue, Block block,
                      const void* object = nullptr);
    // After it returns, the block is not started again.
    void removeObserver(Token token);

    void post(const std::string& name, UserInfo userInfo = {}, const void* object = nullptr);

    struct Observer;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

}  // namespace platform
