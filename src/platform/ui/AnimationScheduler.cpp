/*
 * Keeps pending work in a map ordered by due time and id, with one timer armed for the earliest
 * entry. A second map finds an entry's due time by id, so both must change together.
 */
#include "platform/ui/AnimationScheduler.h"

#include "platform/foundation/RunLoop.h"

namespace platform {

AnimationScheduler& AnimationScheduler::main() {
    static AnimationScheduler* scheduler = new AnimationScheduler();
    return *scheduler;
}

AnimationScheduler::Id AnimationScheduler::schedule(double delaySeconds, std::function<void()> work) {
    Id id = nextId_++;
    // A negative delay counts as zero.
    TimePoint due = Clock::now() + seconds(std::max(0.0, delaySeconds));
    queue_.emplace(std::make_pair(due, id), std::move(work));
    dueById_[id] = due;
    rearm();
    return id;
}

void AnimationScheduler::cancel(Id id) {
    auto it = dueById_.find(id);
    if (it == dueById_.end()) return;
    queue_.erase({it->second, id});
    // The timer stays armed; if it fires with nothing due, fireDue simply rearms.
    dueById_.erase(it);
}

TimePoint AnimationScheduler::lastDueTime() const {
    return queue_.empty() ? Clock::now() : queue_.rbegin()->first.first;
}

void AnimationScheduler::rearm() {
    if (queue_.empty()) return;
    TimePoint first = queue_.begin()->first.first;
    // A timer set for an earlier or equal time will do, as fireDue rearms for the rest.
    if (timer_ && timer_->isValid() && armedFor_ <= first) return;
    if (timer_) timer_->invalidate();
    armedFor_ = first;
    Duration wait = first - Clock::now();
    if (wait < Duration::zero()) wait = Duration::zero();
    timer_ = Timer::scheduled(wait, false, [this](Timer&) { fireDue(); }, RunLoop::main());
}

void AnimationScheduler::fireDue() {
    timer_.reset();
    // Work added while running (due now) runs in this pass too, after what was already due.
    while (!queue_.empty() && queue_.begin()->first.first <= Clock::now()) {
        // Taken out of both maps before it runs, so the work may itself schedule or cancel.
        auto node = queue_.extract(queue_.begin());
        dueById_.erase(node.key().second);
        node.mapped()();
    }
    rearm();
}

}  // namespace platform
