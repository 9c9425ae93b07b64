/*
 * Turns what the simulator answers into delegate calls. Starting updates, a change in the
 * simulator or a change of authorisation leads to scheduleReport, which queues one report on the
 * main queue under a new generation number. When it falls due, report checks that number and hands
 * the delegate positions or an error. The mutex guards the fields and is released before the
 * simulator or the delegate is called.
 */
#include "platform/location/LocationManager.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/location/LocationManagerDelegate.h"
#include "platform/location/LocationSimulator.h"

namespace platform {

std::shared_ptr<LocationManager> LocationManager::create() {
    // The constructor is private, so std::make_shared cannot reach it. The shared_ptr must exist
    // before the weak_from_this calls can work.
    std::shared_ptr<LocationManager> manager(new LocationManager());
    LocationSimulator::shared().add(manager);
    return manager;
}

bool LocationManager::locationServicesEnabled() { return LocationSimulator::shared().servicesEnabled(); }

AuthorizationStatus LocationManager::authorizationStatus() { return LocationSimulator::shared().authorizationStatus(); }

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void LocationManager::setDesiredAccuracy(double metres) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = metres;
}

double LocationManager::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return desiredAccuracy_;
}

void LocationManager::requestWhenInUseAuthorization() { LocationSimulator::shared().requestAuthorization(); }

void LocationManager::startUpdatingLocation() {
    {
        std::lock_guard lock(mutex_);
        updating_ = true;
    }
    scheduleReport();
}

void LocationManager::stopUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updating_ = false;
    // Makes a queued report stale: one scheduled as generation 5 finds 6 here and is dropped.
    ++generation_;
}

bool LocationManager::isUpdating() const {
    std::lock_guard lock(mutex_);
    return updating_;
}

void LocationManager::scheduleReport() {
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!updating_) return;
        // Each schedule replaces the one before it. If generations 3, 4 and 5 are queued before
        // the main queue runs, only 5 gets past the check in report.
        generation = ++generation_;
    }
    const auto settings = LocationSimulator::shared().settings();
    // A refusal is known at once; only a search for the position takes time.
    const bool refused = !settings.servicesEnabled || !isAuthorized(settings.status);
    const Duration delay = refused ? Duration::zero() : settings.delay;
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main()->after(delay, [weak, generation] {
        if (auto self = weak.lock()) self->report(generation);
    });
}

void LocationManager::report(uint64_t generation) {
    std::shared_ptr<LocationManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (!updating_ || generation != generation_) return;
        // Taken under the lock but called after it is released: the mutex is not recursive, so a
        // delegate that calls stopUpdatingLocation from its callback would otherwise deadlock.
        delegate = delegate_.lock();
    }
    if (!delegate) return;
    // What the phone answers when the report falls due, not when it was scheduled.
    const auto settings = LocationSimulator::shared().settings();
    // Stays quiet but leaves updating_ set, so the report comes once authorizationChanged
    // schedules again.
    if (settings.status == AuthorizationStatus::NotDetermined && settings.servicesEnabled) return;
    if (!settings.servicesEnabled || !isAuthorized(settings.status)) return tellFailure(kLocationErrorDenied);
    switch (settings.answer) {
        case LocationSimulator::Answer::Locations:
            delegate->locationManagerDidUpdateLocations(shared_from_this(), settings.locations);
            break;
        case LocationSimulator::Answer::Failure: tellFailure(settings.failureCode); break;
        case LocationSimulator::Answer::Silence: break;
    }
}

void LocationManager::tellFailure(long code) {
    static const char* const descriptions[] = {"The position is unknown.", "Location access is denied.",
                                               "The network is unavailable."};
    // Codes 0 to 2 index the table; 3 or -1 gets the general text, and the code itself is passed
    // on unchanged.
    Error error{kLocationErrorDomain, code, code >= 0 && code <= 2 ? descriptions[code] : "Location error.", {}};
    if (auto target = delegate()) target->locationManagerDidFailWithError(shared_from_this(), error);
}

void LocationManager::authorizationChanged(AuthorizationStatus status) {
    std::weak_ptr<LocationManager> weak = weak_from_this();
    DispatchQueue::main()->async([weak, status] {
        auto self = weak.lock();
        if (!self) return;
        if (auto target = self->delegate()) target->locationManagerDidChangeAuthorizationStatus(self, status);
        // Runs after the delegate's callback, so a delegate that stops updating there gets no
        // further report.
        self->scheduleReport();
    });
}

}  // namespace platform
