#pragma once
// A descriptor a run loop watches: while it is ready for one of the poll(2) events asked, the
// watch's block runs on the loop's thread with the events seen. The readiness is level-
// triggered, as poll reports it: a descriptor left ready makes the block run again once the
// loop has polled again, never while a call of it is still queued or running.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct pollfd;

namespace platform {

class RunLoop;

class DescriptorWatch {
public:
    using Block = std::function<void(short readyEvents)>;
    struct State;

    explicit DescriptorWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~DescriptorWatch();  // cancels
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    // Thread-safe: the events watched from now on (POLLIN, POLLOUT; 0 watches nothing).
    void setEvents(short events);
    // Thread-safe: the block does not start afterwards (a call begun on the loop's thread
    // runs to its end) and the loop stops polling the descriptor.
    void cancel();

private:
    std::shared_ptr<State> state_;
};

// The part the loop shares with the handle. Its own lock is taken after the loop's.
struct DescriptorWatch::State {
    State(int fd, short events, Block block, std::weak_ptr<RunLoop> loop);

    // For the loop: adds the descriptor to a poll set when it is watched and has no call
    // queued; false when the watch has been cancelled.
    bool addTo(std::vector<pollfd>& pollSet);
    // For the loop: a call is queued for this readiness; false when one already is or the
    // watch has been cancelled.
    bool markQueued();
    // On the loop's thread: the queued call.
    void fire(short readyEvents);

    std::mutex mutex;
    const int fd;
    short events;
    bool valid = true;
    bool queued = false;
    std::shared_ptr<Block> block;  // copied before each call so that cancel can drop it
    const std::weak_ptr<RunLoop> loop;
};

}  // namespace platform
