#include "platform/audio/MusicPlayerController.h"

#include <algorithm>

namespace platform {

MusicPlayerController& MusicPlayerController::applicationMusicPlayer() {
    static MusicPlayerController* instance = new MusicPlayerController();  // read by the audio thread until exit
    return *instance;
}

void MusicPlayerController::setVolume(float volume) { volume_.store(std::clamp(volume, 0.0f, 1.0f)); }

}  // namespace platform
