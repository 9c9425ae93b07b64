#pragma once
// A unit of work with readiness, dependencies, cancellation and a completion callback
// that runs once it has finished; operation queues start it when it is ready.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pos {

class HXOperation : public std::enable_shared_from_this<HXOperation> {
public:
    virtual ~HXOperation() = default;

    // Runs the operation (a concurrent operation returns at once and finishes later).
    virtual void start() = 0;
    virtual void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // Ready once every dependency has finished.
    virtual bool isReady() const;
    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isConcurrent() const { return true; }

    void addDependency(const std::shared_ptr<HXOperation>& operation);
    std::vector<std::shared_ptr<HXOperation>> dependencies() const;

    // Runs once on a background queue after the operation has finished.
    virtual void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // Observers learn of every change of readiness or of the finished state.
    using Observer = std::function<void(HXOperation&)>;
    void addStateObserver(Observer observer);

protected:
    HXOperation() = default;
    // Subclasses call it after a change of state; it tells the observers and runs the
    // completion block the first time the operation is seen finished.
    void stateDidChange();

private:
    mutable std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    bool completionRan_ = false;
    std::function<void()> completionBlock_;
    std::vector<std::weak_ptr<HXOperation>> dependencies_;
    std::vector<Observer> observers_;
};

// An operation that runs a block when started and is then finished.
class HXBlockOperation : public HXOperation {
public:
    static std::shared_ptr<HXBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void start() override;
    bool isExecuting() const override { return executing_.load(); }
    bool isFinished() const override { return finished_.load(); }
    bool isConcurrent() const override { return false; }

private:
    std::function<void()> block_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace pos
