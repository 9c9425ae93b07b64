#pragma once
// The phone's location manager: the services switch, the app's authorisation and position
// updates for one delegate. What the phone answers comes from the LocationSimulator.
// Thread-safe; the delegate is called on the main queue.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/location/LocationTypes.h"

namespace platform {

class LocationManagerDelegate;

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();

    // The phone-wide services switch and this app's authorisation.
    static bool locationServicesEnabled();
    static AuthorizationStatus authorizationStatus();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    std::shared_ptr<LocationManagerDelegate> delegate() const;
    void setDesiredAccuracy(double metres);
    double desiredAccuracy() const;

    // While the status is not determined, asks the user; the answer comes as an authorisation
    // change to every manager's delegate. Otherwise does nothing.
    void requestWhenInUseAuthorization();
    // Reports the position (or why there is none) until stopped: at once when services are
    // off or the app is refused, after the simulator's delay otherwise; nothing while the
    // status is not determined. A change in the simulator while updating reports again.
    void startUpdatingLocation();
    // Nothing more is reported after this returns, even a report already scheduled.
    void stopUpdatingLocation();
    bool isUpdating() const;

private:
    friend class LocationSimulator;
    LocationManager() = default;

    // Schedules one report of what the simulator answers now.
    void scheduleReport();
    void report(uint64_t generation);
    // Tells the delegate, then reports again when updating: both on the main queue, in order.
    void authorizationChanged(AuthorizationStatus status);
    void tellFailure(long code);

    mutable std::mutex mutex_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kLocationAccuracyBest;
    bool updating_ = false;
    uint64_t generation_ = 0;  // reports of an earlier generation are dropped
};

}  // namespace platform
