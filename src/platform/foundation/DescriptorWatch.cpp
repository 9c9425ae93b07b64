/*
 * Carries a descriptor's readiness from the loop's poll to its block. The loop collects
 * descriptors with addTo, claims a ready one with markQueued and runs fire, which clears the
 * claim. Handle and loop share the state under its mutex, and changes that affect polling are
 * reported to the loop after that mutex is released.
 */
#include "platform/foundation/DescriptorWatch.h"

#include <poll.h>

#include "platform/foundation/RunLoop.h"

namespace platform {

DescriptorWatch::State::State(int descriptor, short watched, Block work, std::weak_ptr<RunLoop> owner)
    : fd(descriptor), events(watched), block(std::make_shared<Block>(std::move(work))), loop(std::move(owner)) {}

bool DescriptorWatch::State::addTo(std::vector<pollfd>& pollSet) {
    std::lock_guard lock(mutex);
    if (!valid) return false;
    // Left in the set, a descriptor still ready would make poll return at once until its queued
    // call had run.
    if (events != 0 && !queued) pollSet.push_back({fd, events, 0});
    return true;
}

bool DescriptorWatch::State::markQueued() {
    std::lock_guard lock(mutex);
    if (!valid || queued) return false;
    queued = true;
    return true;
}

void DescriptorWatch::State::fire(short readyEvents) {
    std::shared_ptr<Block> work;
    {
        std::lock_guard lock(mutex);
        if (valid) work = block;
    }
    // Runs without the lock, so the block may itself call setEvents or cancel.
    if (work) (*work)(readyEvents);
    {
        std::lock_guard lock(mutex);
        queued = false;
    }
    // A poller that left the descriptor out while the call was queued takes it in again.
    if (auto owner = loop.lock()) owner->noteDescriptorChange();
}

DescriptorWatch::~DescriptorWatch() { cancel(); }

void DescriptorWatch::setEvents(short watched) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->valid || state_->events == watched) return;
        state_->events = watched;
    }
    if (auto loop = state_->loop.lock()) loop->noteDescriptorChange();
}

void DescriptorWatch::cancel() {
    std::shared_ptr<Block> dropped;  // released after the lock: it may own anything
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->valid) return;
        state_->valid = false;
        dropped = std::move(state_->block);
    }
    if (auto loop = state_->loop.lock()) loop->noteDescriptorChange();
}

}  // namespace platform
