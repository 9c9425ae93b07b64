#pragma once
// Runs animation completions on the main run loop when they fall due on the platform clock,
// in due order (and in scheduling order for equal due times).
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/foundation/Clock.h"

namespace platform {

class Timer;

class AnimationScheduler {
public:
    using Id = unsigned long long;
    static AnimationScheduler& main();

    Id schedule(double delaySeconds, std::function<void()> work);
    void cancel(Id id);
    size_t pendingCount() const { return queue_.size(); }
    // The time at which the last scheduled work falls due (now when nothing is pending).
    TimePoint lastDueTime() const;

private:
    AnimationScheduler() = default;
    void rearm();
    void fireDue();

    std::map<std::pair<TimePoint, Id>, std::function<void()>> queue_;
    std::map<Id, TimePoint> dueById_;
    std::shared_ptr<Timer> timer_;
    TimePoint armedFor_{};
    Id nextId_ = 1;
};

}  // namespace platform
