#include "platform/foundation/Clock.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/TimeScaleWatch.h"

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;

// Logical time is a straight line through an anchor: logical = logicalAnchor +
// (real - realAnchor) / scale. Changing the scale re-anchors at the present instant, so
// logical time stays continuous and never runs backwards.
struct ClockLine {
    RealClock::time_point realAnchor;
    TimePoint logicalAnchor;
    double scale = 1.0;

    TimePoint logicalAt(RealClock::time_point real) const {
        const double realNs = static_cast<double>((real - realAnchor).count());
        return logicalAnchor + Duration(static_cast<Duration::rep>(realNs / scale));
    }
};

struct ClockState {
    std::mutex mutex;
    std::chrono::system_clock::duration wallOffset{0};

    // Every thread asks for the time many times per hand-off, so the line is read without a
    // lock: each change of scale publishes a new line, and old lines are kept (a reader may
    // still hold one; a scale changes a handful of times per test). The version is odd while
    // a change is under way.
    std::atomic<const ClockLine*> current{nullptr};
    std::atomic<unsigned long long> version{0};
    std::vector<std::unique_ptr<ClockLine>> lines;  // under mutex

    // Sleepers wait here; a scale change wakes them so they re-convert their deadlines.
    std::condition_variable sleepers;
    unsigned long long scaleGeneration = 0;

    ClockState() {
        const RealClock::time_point real = RealClock::now();
        publish(ClockLine{real, TimePoint(real.time_since_epoch()), 1.0});
    }

    const ClockLine& line() const { return *current.load(std::memory_order_acquire); }

    // Logical now. A read that overlapped a change of scale is made again: the instant and
    // the line it is measured on must belong together, or time could run backwards.
    TimePoint now() const {
        for (;;) {
            const auto before = version.load(std::memory_order_acquire);
            if ((before & 1U) == 0) {
                const ClockLine& in = line();
                const TimePoint logical = in.logicalAt(RealClock::now());
                if (version.load(std::memory_order_acquire) == before) return logical;
            }
            std::this_thread::yield();
        }
    }

    // Under mutex: re-anchors at the present instant with the new scale.
    void changeScale(double scale) {
        version.fetch_add(1, std::memory_order_acq_rel);
        const RealClock::time_point real = RealClock::now();
        publish(ClockLine{real, line().logicalAt(real), scale});
        version.fetch_add(1, std::memory_order_acq_rel);
    }

    // Under mutex.
    void publish(const ClockLine& line) {
        lines.push_back(std::make_unique<ClockLine>(line));
        current.store(lines.back().get(), std::memory_order_release);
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

TimePoint Clock::now() { return state().now(); }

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

double Clock::timeScale() { return state().line().scale; }

void Clock::setTimeScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;  // time cannot stop or run backwards
    ClockState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.changeScale(scale);
        ++s.scaleGeneration;
    }
    s.sleepers.notify_all();
    TimeScaleWatch::wakeAll();
}

std::chrono::steady_clock::time_point Clock::realDeadline(TimePoint logicalDeadline) {
    const ClockLine& line = state().line();
    // Subtract in double: a deadline of TimePoint::max() must not overflow.
    const double logicalNs = static_cast<double>(logicalDeadline.time_since_epoch().count()) -
                             static_cast<double>(line.logicalAnchor.time_since_epoch().count());
    return line.realAnchor + Duration(clampedNanoseconds(logicalNs * line.scale));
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
        const ClockLine& line = s.line();
        const RealClock::time_point real = RealClock::now();
        if (line.logicalAt(real) >= deadline) return;
        const double logicalNs = static_cast<double>((deadline - line.logicalAnchor).count());
        const auto realDeadline = line.realAnchor + Duration(clampedNanoseconds(logicalNs * line.scale));
        const unsigned long long generation = s.scaleGeneration;
        s.sleepers.wait_until(lock, realDeadline, [&] { return s.scaleGeneration != generation; });
    }
}

}  // namespace platform
