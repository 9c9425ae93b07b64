/*
 * Stores callback events under one condition's lock and wakes waiting tests whenever one is added.
 * The waits search everything recorded so far, so an event that came before the wait also
 * satisfies it, and a test that wants a new one has to clear first.
 */
#include "tests/reader/audiojack/support/CallbackRecorder.h"

#include "platform/foundation/Clock.h"
#include "reader/audiojack/SlicedWait.h"

namespace pos::test {

namespace {

// The logical deadline that falls a real-time length from now at the clock's present scale.
platform::TimePoint realTimeDeadline(platform::Duration realLength) {
    // At scale 0.2, ten real seconds become 50 logical ones. The scale is read once, so a later
    // change does not move the deadline.
    const double logicalSeconds = platform::toSeconds(realLength) / platform::Clock::timeScale();
    return platform::Clock::deadlineAfter(platform::seconds(logicalSeconds));
}

}  // namespace

void CallbackRecorder::add(Event event) {
    condition_.lock();
    events_.push_back(std::move(event));
    condition_.broadcast();
    condition_.unlock();
}

std::vector<CallbackRecorder::Event> CallbackRecorder::events() {
    condition_.lock();
    // Copied under the lock, so callers can walk the result while callbacks keep arriving.
    auto copy = events_;
    condition_.unlock();
    return copy;
}

std::vector<std::string> CallbackRecorder::kinds() {
    std::vector<std::string> out;
    for (const auto& event : events()) out.push_back(event.kind);
    return out;
}

void CallbackRecorder::clear() {
    condition_.lock();
    events_.clear();
    condition_.unlock();
}

// Takes no lock itself: the caller must hold condition_.
bool CallbackRecorder::any(const std::function<bool(const Event&)>& match) {
    for (const auto& event : events_)
        if (match(event)) return true;
    return false;
}

bool CallbackRecorder::waitFor(const std::string& kind, platform::Duration timeout) {
    const platform::TimePoint deadline = realTimeDeadline(timeout);
    condition_.lock();
    bool found = false;
    while (!(found = any([&](const Event& e) { return e.kind == kind; }))) {
        if (!waitSliced(condition_, deadline)) {
            // One last look, since an event may have arrived just as the time ran out.
            found = any([&](const Event& e) { return e.kind == kind; });
            break;
        }
    }
    condition_.unlock();
    return found;
}

bool CallbackRecorder::waitForFinal(platform::Duration timeout) {
    const platform::TimePoint deadline = realTimeDeadline(timeout);
    // "sendOK" and "progress" do not end an exchange, so they keep the wait going.
    const auto final = [](const Event& e) { return e.kind == "receive" || e.kind == "timeout" || e.kind == "error"; };
    condition_.lock();
    bool found = false;
    while (!(found = any(final))) {
        if (!waitSliced(condition_, deadline)) {
            found = any(final);
            break;
        }
    }
    condition_.unlock();
    return found;
}

}  // namespace pos::test
