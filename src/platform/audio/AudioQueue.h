#pragma once
// An output or input audio queue on the headset cable: the owner allocates buffers and
// enqueues them; the cable's thread plays (or records into) them at the sample rate and
// hands each finished buffer back through the queue's callback. A listener hears every
// change of the is-running property.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace platform {

class HeadsetCable;

class AudioQueue : public std::enable_shared_from_this<AudioQueue> {
public:
    enum class Direction { Output, Input };
    // Calls that a test can make fail once (failNext).
    enum class Call { NewOutput, NewInput, AllocateBuffer, EnqueueBuffer, SetParameter, AddPropertyListener, Start };

    // Output: a played buffer comes back to be refilled and enqueued again.
    using OutputCallback = std::function<void(AudioQueue& queue, AudioQueueBuffer* buffer)>;
    // Input: a recorded buffer holding packetCount packets.
    using InputCallback = std::function<void(AudioQueue& queue, AudioQueueBuffer* buffer, uint32_t packetCount)>;
    using PropertyListener = std::function<void(AudioQueue& queue)>;

    static OSStatus newOutput(const AudioStreamDescription& format, OutputCallback callback,
                              std::shared_ptr<AudioQueue>& queue);
    static OSStatus newInput(const AudioStreamDescription& format, InputCallback callback,
                             std::shared_ptr<AudioQueue>& queue);
    // The next call of that kind (on any queue) answers status and does nothing.
    static void failNext(Call call, OSStatus status);
    static void clearFailures();

    ~AudioQueue();

    OSStatus allocateBuffer(uint32_t byteSize, AudioQueueBuffer** buffer);
    OSStatus enqueueBuffer(AudioQueueBuffer* buffer);
    OSStatus setParameter(AudioQueueParameter parameter, float value);
    float parameter(AudioQueueParameter parameter) const;
    OSStatus addIsRunningListener(PropertyListener listener);
    OSStatus removeIsRunningListener();
    OSStatus isRunning(uint32_t& running) const;
    // Starts taking part in the cable's slices; the listener hears "running" from the
    // cable's thread.
    OSStatus start();
    // Buffers already enqueued stay enqueued (they play out or are dropped by dispose).
    OSStatus flush();
    // Returns at once; the cable stops the queue at its next slice and tells the listener.
    OSStatus stop(bool immediate);
    // Leaves the cable and returns once no callback of this queue runs (unless called from
    // one). No callback starts afterwards.
    OSStatus dispose();

    Direction direction() const { return direction_; }
    const AudioStreamDescription& format() const { return format_; }
    size_t enqueuedCount() const;

    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

private:
    friend class HeadsetCable;
    AudioQueue(Direction direction, const AudioStreamDescription& format);
    static bool consumeFailure(Call call, OSStatus& status);

    // Cable side, on the cable's thread. beginSlice answers whether the queue is still
    // attached and whether its listener must hear a change.
    void beginSlice(bool& keep, bool& notice);
    void pullOutput(size_t frames, std::vector<int32_t>& mix, std::vector<AudioQueueBuffer*>& done);
    // Records until one buffer is full (or the samples run out); answers the frames taken.
    size_t pushInput(const int16_t* samples, size_t frames, std::vector<AudioQueueBuffer*>& done);
    void deliver(const std::vector<AudioQueueBuffer*>& done);
    void notifyListener();

    const Direction direction_;
    const AudioStreamDescription format_;
    OutputCallback outputCallback_;
    InputCallback inputCallback_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::vector<AudioQueueBuffer*> enqueued_;
    uint32_t headOffset_ = 0;  // bytes of the head buffer already played or recorded
    PropertyListener listener_;
    float volume_ = 1.0f;
    float pan_ = 0.0f;
    bool running_ = false;
    bool startRequested_ = false;
    bool stopRequested_ = false;
    bool disposed_ = false;

    std::recursive_mutex callbackMutex_;  // held while a callback or the listener runs
};

}  // namespace platform
