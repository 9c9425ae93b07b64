#pragma once
// A dictionary behind one recursive lock, shared by the BLE driver's queue and tasks. A caller
// that walks it or needs several operations to be atomic holds lock() around them.
#include <map>
#include <optional>
#include <vector>

#include "platform/foundation/Condition.h"

namespace pos {

template <typename Key, typename Value>
class NSSafeMutableDictionary {
public:
    void setObject(Value value, const Key& key) {
        Guard guard(mLock);
        mDictionary[key] = std::move(value);
    }
    size_t count() {
        Guard guard(mLock);
        return mDictionary.size();
    }
    std::optional<Value> objectForKey(const Key& key) {
        Guard guard(mLock);
        auto found = mDictionary.find(key);
        if (found == mDictionary.end()) return std::nullopt;
        return found->second;
    }
    void removeObjectForKey(const Key& key) {
        Guard guard(mLock);
        mDictionary.erase(key);
    }
    void removeAllObjects() {
        Guard guard(mLock);
        mDictionary.clear();
    }
    // Copies taken under the lock.
    std::vector<Value> allValues() {
        Guard guard(mLock);
        std::vector<Value> values;
        for (auto& entry : mDictionary) values.push_back(entry.second);
        return values;
    }
    std::map<Key, Value> copy() {
        Guard guard(mLock);
        return mDictionary;
    }

    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    // The live dictionary: use only between lock() and unlock().
    std::map<Key, Value>& lockedDictionary() { return mDictionary; }

private:
    struct Guard {
        explicit Guard(platform::RecursiveLock& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        platform::RecursiveLock& lock_;
    };
    platform::RecursiveLock mLock;
    std::map<Key, Value> mDictionary;
};

}  // namespace pos
