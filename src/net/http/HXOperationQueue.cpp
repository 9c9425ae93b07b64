/*
 * Keeps added operations in order and starts the ready ones on the global dispatch queue, up to
 * the concurrency limit. Adding operations, changing the limit and an observed change of state
 * lead to schedule(), which drops finished entries, counts the running ones and picks what to
 * start next. One mutex guards the entry list and the limit.
 */
#include "net/http/HXOperationQueue.h"

#include <algorithm>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"

namespace pos {

std::shared_ptr<HXOperationQueue> HXOperationQueue::create(std::string name) {
    return std::shared_ptr<HXOperationQueue>(new HXOperationQueue(std::move(name)));
}

void HXOperationQueue::setMaxConcurrentOperationCount(long count) {
    {
        std::lock_guard lock(mutex_);
        maxConcurrent_ = count;
    }
    schedule();
}

void HXOperationQueue::addOperation(const std::shared_ptr<HXOperation>& operation) {
    addOperations({operation});
}

void HXOperationQueue::addOperations(const std::vector<std::shared_ptr<HXOperation>>& operations) {
    std::weak_ptr<HXOperationQueue> weakSelf = weak_from_this();
    for (const auto& operation : operations) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(Entry{operation, false});
        }
        // Registered after the entry is listed, so a change reported at once already finds it. The
        // weak pointer keeps an operation from holding the queue alive.
        operation->addStateObserver([weakSelf](HXOperation&) {
            if (auto self = weakSelf.lock()) self->schedule();
        });
    }
    schedule();
}

void HXOperationQueue::schedule() {
    std::vector<std::shared_ptr<HXOperation>> toStart;
    {
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& entry) { return entry.started && entry.operation->isFinished(); }),
                       entries_.end());
        long running = std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.started; });
        for (auto& entry : entries_) {
            if (entry.started) continue;
            // With a limit of 2, one entry running and three ready, the first ready one is taken
            // and the loop stops at the next. A limit of 0 starts nothing. An entry that is not
            // ready is passed over, so later ones may overtake it.
            if (maxConcurrent_ >= 0 && running >= maxConcurrent_) break;
            if (!entry.operation->isReady()) continue;
            // Set under the lock, so overlapping calls to schedule() do not start the operation
            // twice.
            entry.started = true;
            ++running;
            toStart.push_back(entry.operation);
        }
    }
    for (auto& operation : toStart) {
        platform::DispatchQueue::global()->async([operation] { operation->start(); });
    }
}

void HXOperationQueue::cancelAllOperations() {
    // Works on a copy of the list: a cancel that changes state may re-enter schedule(), which
    // takes the mutex again.
    for (auto& operation : operations()) operation->cancel();
}

size_t HXOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [](const Entry& entry) { return !entry.operation->isFinished(); }));
}

std::vector<std::shared_ptr<HXOperation>> HXOperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<HXOperation>> list;
    for (const auto& entry : entries_) list.push_back(entry.operation);
    return list;
}

// Polls the count about every 5 ms. The count is tested before the deadline, so an idle queue
// gives true even with a zero time-out.
bool HXOperationQueue::waitUntilAllOperationsAreFinished(platform::Duration timeout) {
    platform::TimePoint deadline = platform::Clock::deadlineAfter(timeout);
    platform::Condition idle;
    while (operationCount() > 0) {
        if (platform::Clock::now() >= deadline) return false;
        idle.lock();
        idle.waitFor(platform::milliseconds(5));
        idle.unlock();
    }
    return true;
}

}  // namespace pos
