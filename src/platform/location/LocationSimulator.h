#pragma once
// What the phone's location services answer, set by tests (and by the application for its
// own runs): the services switch, the app's authorisation and the user's answer to the
// authorisation prompt, and the answer to position updates (positions, an error, or silence).
// The defaults are services on, the app authorised and one fixed position, at once.
// Thread-safe.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/location/LocationTypes.h"

namespace platform {

class LocationManager;

class LocationSimulator {
public:
    enum class Answer { Locations, Failure, Silence };

    static LocationSimulator& shared();

    // Back to the defaults; counters start again from zero.
    void reset();

    // Changes are reported to managers that are updating; an authorisation change is told to
    // every manager's delegate.
    void setServicesEnabled(bool enabled);
    void setAuthorizationStatus(AuthorizationStatus status);
    // How the user answers the prompt; std::nullopt: the prompt is never answered.
    void setPromptAnswer(std::optional<AuthorizationStatus> answer);
    // Updates bring these positions (an empty list: an update without any).
    void setLocations(std::vector<Location> locations);
    void setPosition(double latitude, double longitude);
    // Updates fail with this code (kLocationErrorUnknown, kLocationErrorNetwork, ...).
    void setFailure(long code);
    // Updates never bring anything.
    void setSilent();
    // Logical delay before an authorised update answers.
    void setDelay(Duration delay);

    bool servicesEnabled() const;
    AuthorizationStatus authorizationStatus() const;
    // Calls of requestWhenInUseAuthorization, whatever the status was.
    int authorizationRequests() const;
    // Managers updating now.
    int updatingManagers();

private:
    friend class LocationManager;

    struct Settings {
        bool servicesEnabled = true;
        AuthorizationStatus status = AuthorizationStatus::AuthorizedWhenInUse;
        std::optional<AuthorizationStatus> promptAnswer = AuthorizationStatus::AuthorizedWhenInUse;
        Answer answer = Answer::Locations;
        std::vector<Location> locations{Location{31.230416, 121.473701, 65}};
        long failureCode = kLocationErrorUnknown;
        Duration delay{0};
    };

    LocationSimulator() = default;
    Settings settings() const;
    void add(const std::shared_ptr<LocationManager>& manager);
    void requestAuthorization();
    // Live managers, pruning those that are gone.
    std::vector<std::shared_ptr<LocationManager>> managers();
    void answerChanged();
    void statusChanged(AuthorizationStatus status);

    mutable std::mutex mutex_;
    Settings settings_;
    int requests_ = 0;
    std::vector<std::weak_ptr<LocationManager>> managers_;
};

}  // namespace platform
