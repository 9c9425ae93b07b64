/*
 * Implements the dependencies, cancellation and completion of an operation, and an operation that
 * runs a block. State changes go through stateDidChange(), which calls the observers and, at the
 * finish, queues the completion block. A dependency's finish reaches its dependents that way, and
 * they announce a change in turn so that isReady() can be asked again.
 */
#include "net/http/HXOperation.h"

#include "platform/foundation/DispatchQueue.h"

namespace pos {

void HXOperation::cancel() {
    // Only the call that sets the flag announces it; later ones do nothing.
    if (cancelled_.exchange(true)) return;
    stateDidChange();
}

bool HXOperation::isReady() const {
    std::lock_guard lock(mutex_);
    for (const auto& weak : dependencies_) {
        auto dependency = weak.lock();
        // A dependency that no longer exists does not hold this operation back; a cancelled one
        // does until it is finished.
        if (dependency && !dependency->isFinished()) return false;
    }
    return true;
}

void HXOperation::addDependency(const std::shared_ptr<HXOperation>& operation) {
    {
        std::lock_guard lock(mutex_);
        dependencies_.push_back(operation);
    }
    std::weak_ptr<HXOperation> weakSelf = weak_from_this();
    operation->addStateObserver([weakSelf](HXOperation& dependency) {
        if (!dependency.isFinished()) return;
        if (auto self = weakSelf.lock()) self->stateDidChange();
    });
}

std::vector<std::shared_ptr<HXOperation>> HXOperation::dependencies() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<HXOperation>> list;
    for (const auto& weak : dependencies_) {
        if (auto dependency = weak.lock()) list.push_back(std::move(dependency));
    }
    return list;
}

void HXOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

std::function<void()> HXOperation::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void HXOperation::addStateObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void HXOperation::stateDidChange() {
    std::vector<Observer> observers;
    std::function<void()> completion;
    bool finished = isFinished();
    {
        std::lock_guard lock(mutex_);
        // Observers are copied so that they run unlocked and may add observers or read the
        // dependencies.
        observers = observers_;
        if (finished && !completionRan_) {
            // Set even when there is no block, so one installed after the finish was announced
            // does not run.
            completionRan_ = true;
            completion = completionBlock_;
        }
    }
    for (auto& observer : observers) observer(*this);
    // The operation stays alive until its completion block has run.
    if (completion) platform::DispatchQueue::global()->async([self = shared_from_this(), completion] { completion(); });
}

std::shared_ptr<HXBlockOperation> HXBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<HXBlockOperation>();
    operation->block_ = std::move(block);
    return operation;
}

void HXBlockOperation::start() {
    if (finished_ || executing_.exchange(true)) return;
    // A cancelled operation skips its block but still finishes, which releases its dependents.
    if (!isCancelled() && block_) block_();
    executing_ = false;
    finished_ = true;
    stateDidChange();
}

}  // namespace pos
