#pragma once
// The phone's audio session: the current output route (headset plugged or not), which
// tests set, and a notification on every route change.
#include <mutex>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace platform {

class AudioSession {
public:
    // Posted on the default notification center with user info "route" and "previousRoute"
    // (std::string), on the thread that changed the route.
    static constexpr const char* kRouteChangeNotification = "AudioSessionRouteChangeNotification";
    static constexpr const char* kRouteHeadset = "HeadsetInOut";
    static constexpr const char* kRouteHeadphone = "Headphone";
    static constexpr const char* kRouteSpeaker = "Speaker";

    static AudioSession& sharedInstance();

    // The current route's name ("" when the session is silent); a failed query answers a
    // non-zero status and leaves route alone.
    OSStatus getCurrentRoute(std::string& route) const;

    void setRoute(const std::string& route);
    // "HeadsetInOut" when plugged, "Speaker" when not.
    void setHeadsetPlugged(bool plugged);
    // Test switch: route queries fail while it is on.
    void setQueriesFail(bool fail);

    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

private:
    AudioSession() = default;

    mutable std::mutex mutex_;
    std::string route_ = kRouteSpeaker;
    bool queriesFail_ = false;
};

}  // namespace platform
