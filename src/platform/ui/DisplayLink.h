#pragma once
// A callback on every display refresh (60 per second on the platform clock), on the main loop.
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

namespace platform {

class Timer;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();

    // Starts the callbacks on the main loop.
    void addToMainRunLoop();
    void invalidate();
    bool paused = false;
    // Refreshes per callback: 1 every frame, 2 every other frame ...
    int frameInterval = 1;
    double duration() const { return 1.0 / 60; }
    TimePoint timestamp() const { return timestamp_; }

    explicit DisplayLink(Callback callback) : callback_(std::move(callback)) {}

private:
    Callback callback_;
    std::shared_ptr<Timer> timer_;
    TimePoint timestamp_{};
    int frames_ = 0;
};

}  // namespace platform
