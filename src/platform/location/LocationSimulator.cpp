/*
 * Keeps one shared set of answers and pushes changes to the live managers, which it holds weakly.
 * A setter that notifies writes under the mutex, releases it, then calls answerChanged to have
 * reports scheduled or statusChanged to have delegates told first. The release matters because
 * managers() and settings() lock the same mutex. The prompt answer and the delay are only stored,
 * and are read at the next request or schedule.
 */
#include "platform/location/LocationSimulator.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/location/LocationManager.h"

namespace platform {

LocationSimulator& LocationSimulator::shared() {
    static LocationSimulator simulator;
    return simulator;
}

void LocationSimulator::reset() {
    bool statusMoved = false;
    {
        std::lock_guard lock(mutex_);
        // Compared before the settings are overwritten, so delegates hear of a status change only
        // when the reset really moves it.
        statusMoved = settings_.status != Settings{}.status;
        settings_ = Settings{};
        requests_ = 0;
    }
    if (statusMoved) statusChanged(Settings{}.status);
    answerChanged();
}

void LocationSimulator::setServicesEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        settings_.servicesEnabled = enabled;
    }
    answerChanged();
}

void LocationSimulator::setAuthorizationStatus(AuthorizationStatus status) {
    {
        std::lock_guard lock(mutex_);
        // Setting the same status again ends here, so no delegate is told of a change that did not
        // happen.
        if (settings_.status == status) return;
        settings_.status = status;
    }
    statusChanged(status);
}

void LocationSimulator::setPromptAnswer(std::optional<AuthorizationStatus> answer) {
    std::lock_guard lock(mutex_);
    settings_.promptAnswer = answer;
}

void LocationSimulator::setLocations(std::vector<Location> locations) {
    {
        std::lock_guard lock(mutex_);
        settings_.answer = Answer::Locations;
        settings_.locations = std::move(locations);
    }
    answerChanged();
}

void LocationSimulator::setPosition(double latitude, double longitude) {
    // Going through setLocations also switches the answer back to positions after setFailure or
    // setSilent.
    setLocations({Location{latitude, longitude, 65}});
}

void LocationSimulator::setFailure(long code) {
    {
        std::lock_guard lock(mutex_);
        settings_.answer = Answer::Failure;
        settings_.failureCode = code;
    }
    answerChanged();
}

void LocationSimulator::setSilent() {
    {
        std::lock_guard lock(mutex_);
        settings_.answer = Answer::Silence;
    }
    answerChanged();
}

void LocationSimulator::setDelay(Duration delay) {
    std::lock_guard lock(mutex_);
    // A report already queued keeps the delay it was scheduled with.
    settings_.delay = delay;
}

bool LocationSimulator::servicesEnabled() const {
    std::lock_guard lock(mutex_);
    return settings_.servicesEnabled;
}

AuthorizationStatus LocationSimulator::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return settings_.status;
}

int LocationSimulator::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LocationSimulator::updatingManagers() {
    int count = 0;
    for (const auto& manager : managers()) count += manager->isUpdating() ? 1 : 0;
    return count;
}

LocationSimulator::Settings LocationSimulator::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void LocationSimulator::add(const std::shared_ptr<LocationManager>& manager) {
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
}

void LocationSimulator::requestAuthorization() {
    std::optional<AuthorizationStatus> answer;
    {
        std::lock_guard lock(mutex_);
        // Counted before the status check, so requests that raise no prompt count too.
        ++requests_;
        if (settings_.status != AuthorizationStatus::NotDetermined) return;
        answer = settings_.promptAnswer;
    }
    if (!answer) return;
    // The user answers the prompt later, on the main thread.
    DispatchQueue::main()->async([status = *answer] {
        auto& simulator = LocationSimulator::shared();
        // Checked again because the status may have moved since the request. With two requests
        // queued, the first block sets the status and the second finds it decided.
        if (simulator.authorizationStatus() == AuthorizationStatus::NotDetermined)
            simulator.setAuthorizationStatus(status);
    });
}

std::vector<std::shared_ptr<LocationManager>> LocationSimulator::managers() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<LocationManager>> live;
    std::vector<std::weak_ptr<LocationManager>> kept;
    for (const auto& weak : managers_) {
        // Expired entries are left out of both lists, so three entries with one gone shrink to
        // two. The strong pointers returned keep the managers alive while callers loop without the
        // mutex.
        if (auto manager = weak.lock()) {
            live.push_back(std::move(manager));
            kept.push_back(weak);
        }
    }
    managers_ = std::move(kept);
    return live;
}

void LocationSimulator::answerChanged() {
    // Managers that are not updating return from scheduleReport without queuing anything.
    for (const auto& manager : managers()) manager->scheduleReport();
}

void LocationSimulator::statusChanged(AuthorizationStatus status) {
    for (const auto& manager : managers()) manager->authorizationChanged(status);
}

}  // namespace platform
