#pragma once
// The media player's volume (0.0 to 1.0), which scales everything the phone plays.
#include <atomic>

namespace platform {

class MusicPlayerController {
public:
    static MusicPlayerController& applicationMusicPlayer();

    float volume() const { return volume_.load(); }
    // Clamped to 0.0 .. 1.0.
    void setVolume(float volume);

    MusicPlayerController(const MusicPlayerController&) = delete;
    MusicPlayerController& operator=(const MusicPlayerController&) = delete;

private:
    MusicPlayerController() = default;
    std::atomic<float> volume_{0.5f};
};

}  // namespace platform
