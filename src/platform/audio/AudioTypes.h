#pragma once
// Plain records of the audio layer: status codes, the stream format and one queue buffer.
#include <cstdint>
#include <vector>

namespace platform {

using OSStatus = int32_t;

// Status codes of the audio layer; 0 is success.
enum AudioStatus : OSStatus {
    kAudioNoError = 0,
    kAudioQueueErrInvalidBuffer = -66687,
    kAudioQueueErrBufferEmpty = -66686,
    kAudioQueueErrInvalidParameter = -66684,
    kAudioQueueErrDisposed = -66678,
    kAudioQueueErrInvalidFormat = -66680,
    kAudioQueueErrCannotStart = -66681,
    kAudioSessionErrNotInitialized = 0x21696e69,
};

// Linear PCM stream description (only signed 16-bit packed integer samples are carried).
struct AudioStreamDescription {
    double sampleRate = 44100.0;
    uint32_t channelsPerFrame = 1;
    uint32_t bitsPerChannel = 16;
    uint32_t bytesPerFrame = 2;
    uint32_t bytesPerPacket = 2;
    uint32_t framesPerPacket = 1;
    bool signedInteger = true;
    bool packed = true;

    bool isCarriable() const {
        return sampleRate > 0 && (channelsPerFrame == 1 || channelsPerFrame == 2) && bitsPerChannel == 16 &&
               signedInteger && bytesPerFrame == 2 * channelsPerFrame && bytesPerPacket == bytesPerFrame &&
               framesPerPacket == 1;
    }
};

// One buffer of a queue, owned by the queue; handed to callbacks by pointer.
struct AudioQueueBuffer {
    std::vector<uint8_t> audioData;   // capacity bytes
    uint32_t audioDataByteSize = 0;   // bytes that hold samples
    uint32_t packetCount = 0;         // input: packets recorded into the buffer

    uint32_t capacity() const { return static_cast<uint32_t>(audioData.size()); }
    int16_t* samples() { return reinterpret_cast<int16_t*>(audioData.data()); }
};

enum class AudioQueueParameter { Volume, Pan };

}  // namespace platform
