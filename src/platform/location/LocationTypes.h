#pragma once
// Values the location layer reports: a position, the app's authorisation and error codes.
#include <cstdint>

namespace platform {

struct Location {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 65;  // metres
};

// Whether the user lets this app use the position.
enum class AuthorizationStatus { NotDetermined, Restricted, Denied, AuthorizedWhenInUse };

inline bool isAuthorized(AuthorizationStatus status) { return status == AuthorizationStatus::AuthorizedWhenInUse; }

// Domain and codes of the errors a location manager reports.
inline constexpr const char* kLocationErrorDomain = "platform.location";
enum LocationErrorCode : long {
    kLocationErrorUnknown = 0,  // no position could be found just now
    kLocationErrorDenied = 1,   // services off, or the app is not allowed
    kLocationErrorNetwork = 2,  // the network needed for a fix is unavailable
};

// Desired accuracies, in metres.
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyKilometer = 1000;

}  // namespace platform
