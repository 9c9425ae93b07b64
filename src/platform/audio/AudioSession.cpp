/*
 * Keeps the name of the current output route behind a mutex and posts a notification with the old
 * and new names when it changes.
 */
#include "platform/audio/AudioSession.h"

#include "platform/foundation/NotificationCenter.h"

namespace platform {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession* instance = new AudioSession();  // used by audio threads until exit
    return *instance;
}

OSStatus AudioSession::getCurrentRoute(std::string& route) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (queriesFail_) return kAudioSessionErrNotInitialized;
    route = route_;
    return kAudioNoError;
}

void AudioSession::setRoute(const std::string& route) {
    std::string previous;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Setting the same route again posts nothing, so observers hear real changes only.
        if (route_ == route) return;
        previous = route_;
        route_ = route;
    }
    // Posted after the lock is released: the mutex is not recursive, and an observer on this
    // thread may ask for the current route.
    NotificationCenter::defaultCenter().post(kRouteChangeNotification,
                                             UserInfo{{"route", route}, {"previousRoute", previous}}, this);
}

void AudioSession::setHeadsetPlugged(bool plugged) { setRoute(plugged ? kRouteHeadset : kRouteSpeaker); }

void AudioSession::setQueriesFail(bool fail) {
    std::lock_guard<std::mutex> guard(mutex_);
    queriesFail_ = fail;
}

}  // namespace platform
