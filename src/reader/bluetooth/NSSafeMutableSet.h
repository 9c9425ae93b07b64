#pragma once
// A set behind one recursive lock, shared by the BLE driver's queue and tasks. A caller that
// walks it holds lock() around the walk.
#include <set>
#include <vector>

#include "platform/foundation/Condition.h"

namespace pos {

template <typename Value>
class NSSafeMutableSet {
public:
    bool containsObject(const Value& value) {
        Guard guard(mLock);
        return mSet.count(value) > 0;
    }
    void addObject(const Value& value) {
        Guard guard(mLock);
        mSet.insert(value);
    }
    void removeObject(const Value& value) {
        Guard guard(mLock);
        mSet.erase(value);
    }
    void removeAllObjects() {
        Guard guard(mLock);
        mSet.clear();
    }
    std::vector<Value> allObjects() {
        Guard guard(mLock);
        return std::vector<Value>(mSet.begin(), mSet.end());
    }
    size_t count() {
        Guard guard(mLock);
        return mSet.size();
    }

    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    // The live set: use only between lock() and unlock().
    std::set<Value>& lockedSet() { return mSet; }

private:
    struct Guard {
        explicit Guard(platform::RecursiveLock& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        platform::RecursiveLock& lock_;
    };
    platform::RecursiveLock mLock;
    std::set<Value> mSet;
};

}  // namespace pos
