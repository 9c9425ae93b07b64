#pragma once
// The audio-jack manager of MH readers: MH modem settings, the MH boot signal and frame
// encoding, and no shut-down handshake. A singleton of its own, which nothing creates
// unless asked.
#include <memory>

#include "reader/audiojack/AudioJackManager.h"

namespace pos {

class MHAudioJackManager : public AudioJackManager {
public:
    static std::shared_ptr<MHAudioJackManager> sharedInstance();

    // Releases at once: the MH link has no shut-down command.
    void closeDevice() override;

protected:
    MHAudioJackManager();
    bool LaunchData(const platform::Bytes& frame, bool flag) override;
    bool TransportData(const platform::Bytes& frame, bool flag) override;
};

}  // namespace pos
