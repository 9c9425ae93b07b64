#pragma once
// Dispatch queues: the main queue (drained by the main run loop), global concurrent queues
// with priorities, and serial queues with labels; groups with notify and wait.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"

namespace platform {

class CoreGroup;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Priority { High, Default, Low, Background };
    enum class Kind { Main, Serial, Concurrent };

    static std::shared_ptr<DispatchQueue> main();
    // Concurrent queues shared by the process. Blocks that block do not starve the others:
    // the pool grows while all its threads are busy.
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
    // A serial queue has its own worker thread (named after the label). Blocks already
    // submitted still run when the queue is released, even from inside one of its blocks.
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
    // A serial queue whose worker runs in the given core group (the queue is one link of a
    // chain of threads handing work to each other).
    static std::shared_ptr<DispatchQueue> serial(const std::string& label, std::shared_ptr<CoreGroup> group);
    static std::shared_ptr<DispatchQueue> concurrent(const std::string& label);

    virtual ~DispatchQueue() = default;

    // Thread-safe. On a serial queue blocks run one at a time in the order submitted.
    virtual void async(std::function<void()> work) = 0;
    // Runs the work and returns when it has run. Called from a block already running on
    // this (serial or main) queue it runs the work inline instead of deadlocking. On the main
    // queue, once its loop has stopped (the program ends), the work is dropped and sync
    // returns at once.
    virtual void sync(const std::function<void()>& work) = 0;
    // Runs the work asynchronously after a logical delay.
    void after(Duration delay, std::function<void()> work);

    // True when the calling thread is running a block of this queue (for the main queue:
    // when the calling thread is the main thread).
    virtual bool isCurrent() const = 0;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

protected:
    DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

private:
    std::string label_;
    Kind kind_;
};

// A set of blocks whose completion can be awaited or notified.
class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    void leave();
    void async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work);
    // The block is submitted to the queue once every entered member has left (at once if none).
    void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work);
    // Returns false on time-out.
    bool wait(Duration timeout);
    void wait();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
