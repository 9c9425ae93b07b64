#pragma once
// The device at the far end of the headset cable. Both calls come on the cable's thread,
// once per slice of time, and must return quickly.
#include <cstddef>
#include <cstdint>

namespace platform {

class HeadsetPeer {
public:
    virtual ~HeadsetPeer() = default;
    // Mono samples that the phone played during the slice (after the line's impairment).
    virtual void receiveFromPhone(const int16_t* samples, size_t count) = 0;
    // Fills count mono samples for the phone's microphone input.
    virtual void sendToPhone(int16_t* samples, size_t count) = 0;
};

}  // namespace platform
