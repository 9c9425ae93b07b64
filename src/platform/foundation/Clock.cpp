#include "platform/foundation/Clock.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/TimeScaleWatch.h"

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;

// Logical time is a straight line through an anchor: logical = logicalAnchor +
// (real - realAnchor) / scale. Changing the scale re-anchors at the present instant, so
// logical time stays continuous and never runs backwards.
struct ClockState {
    std::mutex mutex;
    RealClock::time_point realAnchor = RealClock::now();
    TimePoint logicalAnchor = TimePoint(realAnchor.time_since_epoch());
    double scale = 1.0;
    std::chrono::system_clock::duration wallOffset{0};

    // Sleepers wait here; a scale change wakes them so they re-convert their deadlines.
    std::condition_variable sleepers;
    unsigned long long scaleGeneration = 0;

    TimePoint logicalAt(RealClock::time_point real) const {
        const double realNs = static_cast<double>((real - realAnchor).count());
        return logicalAnchor + Duration(static_cast<Duration::rep>(realNs / scale));
    }
};

// Never destroyed: threads that outlive main() may still ask for the time.
ClockState& state() {
    static ClockState* instance = new ClockState;
    return *instance;
}

// Keeps very distant (or "never") deadlines within the range of the real clock.
constexpr double kMaxRealNanoseconds = 1e17;  // about three years

Duration::rep clampedNanoseconds(double value) {
    if (std::isnan(value)) return 0;
    if (value > kMaxRealNanoseconds) value = kMaxRealNanoseconds;
    if (value < -kMaxRealNanoseconds) value = -kMaxRealNanoseconds;
    return static_cast<Duration::rep>(value);
}

}  // namespace

TimePoint Clock::now() {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logicalAt(RealClock::now());
}

std::chrono::system_clock::time_point Clock::wallNow() { return std::chrono::system_clock::now() + wallOffset(); }

void Clock::setWallOffset(std::chrono::system_clock::duration offset) {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wallOffset = offset;
}

std::chrono::system_clock::duration Clock::wallOffset() {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.wallOffset;
}

double Clock::timeScale() {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.scale;
}

void Clock::setTimeScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;  // time cannot stop or run backwards
    ClockState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const RealClock::time_point real = RealClock::now();
        s.logicalAnchor = s.logicalAt(real);
        s.realAnchor = real;
        s.scale = scale;
        ++s.scaleGeneration;
    }
    s.sleepers.notify_all();
    TimeScaleWatch::wakeAll();
}

std::chrono::steady_clock::time_point Clock::realDeadline(TimePoint logicalDeadline) {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Subtract in double: a deadline of TimePoint::max() must not overflow.
    const double logicalNs = static_cast<double>(logicalDeadline.time_since_epoch().count()) -
                             static_cast<double>(s.logicalAnchor.time_since_epoch().count());
    return s.realAnchor + Duration(clampedNanoseconds(logicalNs * s.scale));
}

std::chrono::steady_clock::duration Clock::realDuration(Duration logical) {
    const double scale = timeScale();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        Duration(clampedNanoseconds(static_cast<double>(logical.count()) * scale)));
}

void Clock::sleepFor(Duration logical) {
    const TimePoint deadline = deadlineAfter(logical);
    ClockState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        const RealClock::time_point real = RealClock::now();
        if (s.logicalAt(real) >= deadline) return;
        const double logicalNs = static_cast<double>((deadline - s.logicalAnchor).count());
        const auto realDeadline = s.realAnchor + Duration(clampedNanoseconds(logicalNs * s.scale));
        const unsigned long long generation = s.scaleGeneration;
        s.sleepers.wait_until(lock, realDeadline, [&] { return s.scaleGeneration != generation; });
    }
}

}  // namespace platform
