#pragma once
// What a location manager tells its delegate; every call runs on the main queue.
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/location/LocationTypes.h"

namespace platform {

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;

    // New positions, oldest first; the list may be empty.
    virtual void locationManagerDidUpdateLocations(const std::shared_ptr<LocationManager>& /*manager*/,
                                                   const std::vector<Location>& /*locations*/) {}
    // Code kLocationErrorDenied when services are off or the app is not allowed.
    virtual void locationManagerDidFailWithError(const std::shared_ptr<LocationManager>& /*manager*/,
                                                 const Error& /*error*/) {}
    virtual void locationManagerDidChangeAuthorizationStatus(const std::shared_ptr<LocationManager>& /*manager*/,
                                                             AuthorizationStatus /*status*/) {}
};

}  // namespace platform
