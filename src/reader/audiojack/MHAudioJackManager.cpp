/*
 * Fills in the MH side of the audio-jack manager: one shared instance built on first request, and
 * two frame hooks that go to the player's MH calls.
 */
#include "reader/audiojack/MHAudioJackManager.h"

#include <mutex>

#include "reader/audiojack/CMHSetting.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

std::shared_ptr<MHAudioJackManager> MHAudioJackManager::sharedInstance() {
    static std::mutex* classMonitor = new std::mutex();  // never destroyed, like the instance
    static auto* instance = new std::shared_ptr<MHAudioJackManager>();
    std::lock_guard<std::mutex> guard(*classMonitor);
    if (!*instance) {
        instance->reset(new MHAudioJackManager());
        RLogCtrl::makeLog("MHAudioJackManager : sharedInstance.");
    }
    return *instance;
}

MHAudioJackManager::MHAudioJackManager() : AudioJackManager(std::make_unique<CMHSetting>()) {}

void MHAudioJackManager::closeDevice() { closeResource(); }

// Answers false when there is no player as well as when the player returns anything but 0; the
// flag argument has no effect here.
bool MHAudioJackManager::LaunchData(const platform::Bytes& frame, bool) {
    return player() && player()->LaunchMHDevice(frame) == 0;
}

bool MHAudioJackManager::TransportData(const platform::Bytes& frame, bool) {
    return player() && player()->TransportMHData(frame) == 0;
}

}  // namespace pos
