/*
 * Plays encoded frames through one output queue whose buffers keep circulating, filled with
 * silence while no frame is waiting. StartSend must succeed before a frame can go out. play then
 * encodes the frame into mSamples and waits on mSendCondition while SendBufferProc copies the
 * samples out buffer by buffer and signals after the last one. StopSend ends the circulation and
 * waits for the queue to report that it no longer runs. mGuard admits one starting, playing or
 * stopping call at a time; the queue's callbacks never take it, so a waiting call does not block
 * them.
 */
#include "reader/audiojack/CMD2WAV.h"

#include <algorithm>
#include <cstring>

#include "reader/audiojack/SlicedWait.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::AudioQueue;
using platform::AudioQueueBuffer;

// The encoders produce mono samples but the stream is 16-bit stereo, so 2 channels of 2 bytes make
// 4 bytes per frame. The class declares the settings before the encoders, so they are already
// built when the encoders receive them.
CMD2WAV::CMD2WAV() : mF2FEncoder(mF2FSetting), mMHEncoder(mMHSetting) {
    mDataFormat.sampleRate = 44100.0;
    mDataFormat.channelsPerFrame = 2;
    mDataFormat.bitsPerChannel = 16;
    mDataFormat.bytesPerFrame = 4;
    mDataFormat.bytesPerPacket = 4;
    mDataFormat.framesPerPacket = 1;
}

CMD2WAV::~CMD2WAV() { StopSend(); }

void CMD2WAV::SetDelegate(void* delegate, Handler handler) {
    std::lock_guard<std::mutex> guard(mGuard);
    mDelegate = delegate;
    mHandler = std::move(handler);
}

// Takes only mLock, so it can answer even while play is waiting with mGuard held.
bool CMD2WAV::isStopped() {
    std::lock_guard<platform::RecursiveLock> lock(mLock);
    return mStop;
}

// mLock is held until mStop turns false, so a buffer callback on another thread waits instead of
// finding a stopped link and dropping its buffer. Starting a running link changes nothing and
// answers 0. A failure answers -1 and leaves mStop true, so the start can be repeated.
int CMD2WAV::StartSend() {
    std::lock_guard<std::mutex> guard(mGuard);
    std::lock_guard<platform::RecursiveLock> lock(mLock);
    RLogCtrl::makeLog("CMD2WAV::StartSend");
    if (!mStop) return 0;
    mSendCondition.lock();
    mSendComplete = true;
    mSendCondition.unlock();

    const auto fail = [this](const char* text, platform::OSStatus status) {
        RLogCtrl::makeLog(text, static_cast<long>(status));
        if (mQueue) mQueue->dispose();
        mQueue.reset();
        mBuffers.clear();
        return -1;
    };
    platform::OSStatus status = AudioQueue::newOutput(
        mDataFormat, [this](AudioQueue& queue, AudioQueueBuffer* buffer) { SendBufferProc(queue, buffer); }, mQueue);
    if (status != 0) return fail("AudioQueueNewOutput result = %ld", status);
    // 312 frames of 4 bytes make 1248 bytes. The 16 buffers together hold 4992 frames, about 113
    // ms at 44100 Hz, which is roughly the silence a new frame may have to queue behind.
    const uint32_t bytes = kBufferFrames * mDataFormat.bytesPerFrame;
    mBuffers.clear();
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        AudioQueueBuffer* buffer = nullptr;
        status = mQueue->allocateBuffer(bytes, &buffer);
        if (status != 0) return fail("AudioQueueAllocateBuffer result= %ld", status);
        buffer->audioDataByteSize = bytes;
        std::fill(buffer->audioData.begin(), buffer->audioData.end(), 0);
        mBuffers.push_back(buffer);
        status = mQueue->enqueueBuffer(buffer);
        if (status != 0) return fail("AudioQueueEnqueueBuffer result= %ld", status);
    }
    status = mQueue->setParameter(platform::AudioQueueParameter::Volume, 1.0f);
    if (status != 0) return fail("AudioQueueSetParameter returned %ld when setting the volume.", status);
    status = mQueue->setParameter(platform::AudioQueueParameter::Pan, 0.0f);
    if (status != 0) return fail("AudioQueueSetParameter returned %ld when setting the pan.", status);
    status = mQueue->addIsRunningListener([this](AudioQueue& queue) { StopSendProc(queue); });
    if (status != 0) return fail("AudioQueueAddPropertyListener return %ld", status);
    status = mQueue->start();
    if (status != 0) return fail("AudioQueueStart return %ld", status);
    mStop = false;
    return 0;
}

int CMD2WAV::LaunchF2FDevice(const platform::Bytes& frame) {
    return play(mF2FEncoder, frame, true, "CMD2WAV::LaunchF2FDevice");
}
int CMD2WAV::LaunchMHDevice(const platform::Bytes& frame) {
    return play(mMHEncoder, frame, true, "CMD2WAV::LaunchMHDevice");
}
int CMD2WAV::TransportF2FData(const platform::Bytes& frame) { return play(mF2FEncoder, frame, false, nullptr); }
int CMD2WAV::TransportMHData(const platform::Bytes& frame) { return play(mMHEncoder, frame, false, nullptr); }

// Answers 0 once the last sample is in a buffer, which can be shortly before it is heard. After a
// time-out mSendComplete stays false, so further frames get kBusy until the callback has drained
// the old samples or the link has been stopped and started again.
int CMD2WAV::play(Encode& encoder, const platform::Bytes& frame, bool launch, const char* name) {
    std::lock_guard<std::mutex> guard(mGuard);
    {
        // mLock is let go before the wait below, because SendBufferProc needs it to fetch the
        // samples.
        std::lock_guard<platform::RecursiveLock> lock(mLock);
        if (mStop) return kStopped;
    }
    std::unique_lock<platform::Condition> send(mSendCondition);
    if (!mSendComplete) return kBusy;
    if (launch) RLogCtrl::makeLog("%s", name);
    mSendDone = false;
    const int32_t count = static_cast<int32_t>(frame.size());
    mSampleTotalLength = static_cast<uint32_t>(encoder.GetWaveLength(frame.data(), count));
    // The encoder is not told the buffer's size, so the buffer gets the length the encoder
    // announced. Holding mSendCondition meanwhile keeps the callback from reading a half-encoded
    // frame.
    mSamples.assign(mSampleTotalLength, 0);
    mSampleIndex = 0;
    const int32_t encoded = encoder.EncodeData(mSamples.data(), 0, frame.data(), count);
    RLogCtrl::makeLog("iEncodeLen = %d , mSampleTotalLength = %ld", encoded, static_cast<long>(mSampleTotalLength));
    // From here on the callback takes samples instead of silence, as soon as the wait gives up
    // mSendCondition.
    mSendComplete = false;
    bool timedOut = false;
    if (launch)
        RLogCtrl::makeLog("@@@CMD2WAV : wait for data to send. %d", 0);
    else
        RLogCtrl::makeLog("@@@CMD2WAV : wait for data to send.");
    const platform::TimePoint deadline = waitDeadline(kWaitSeconds);
    while (!mSendDone) {
        // A wake-up without mSendDone goes on waiting toward the same deadline, and a wait that
        // ran out still counts as success if the callback finished in the meantime.
        if (!waitSliced(mSendCondition, deadline) && !mSendDone) {
            RLogCtrl::makeLog("CMD2WAV wait for sending timeout...");
            timedOut = true;
            break;
        }
    }
    RLogCtrl::makeLog(launch ? "@@@CMD2WAV : bootSignal WAIT return@@@" : "@@@CMD2WAV : send WAIT return@@@");
    // The frame did not reach the queue in time: the caller must not take it as sent.
    return timedOut ? kPlayTimeout : 0;
}

void CMD2WAV::SendBufferProc(AudioQueue& queue, AudioQueueBuffer* buffer) {
    const uint32_t frames = kBufferFrames;
    buffer->audioDataByteSize = std::min<uint32_t>(frames * 4, buffer->capacity());
    {
        std::lock_guard<platform::RecursiveLock> lock(mLock);
        // Returning without enqueuing the buffer again takes it out of circulation once StopSend
        // has set mStop.
        if (mStop) return;
        std::lock_guard<platform::Condition> send(mSendCondition);
        int16_t* out = buffer->samples();
        if (mSendComplete) {
            std::fill(buffer->audioData.begin(), buffer->audioData.end(), 0);
        } else {
            for (uint32_t i = 0; i < frames; ++i) {
                const uint32_t index = mSampleIndex + i;
                // The last buffer is padded with zeros. An 8-byte F2F frame without wake tone has
                // 2928 samples: nine buffers take 2808, and the tenth carries 120 samples and 192
                // zeros.
                const int16_t sample = index < mSampleTotalLength ? mSamples[index] : 0;
                out[2 * i] = sample;
                out[2 * i + 1] = sample;
            }
            mSampleIndex += frames;
            if (mSampleIndex >= mSampleTotalLength) {
                mSendComplete = true;
                mSampleIndex = 0;
                mSampleTotalLength = 0;
                mSamples.clear();
                RLogCtrl::makeLog("***CMD2WAV : send complete***");
                mSendDone = true;
                mSendCondition.signal();
            }
        }
    }
    // Silent buffers go back too, since the queue asks for more only through buffers it has
    // finished with.
    if (queue.enqueueBuffer(buffer) != 0)
        RLogCtrl::makeLog("CMD2WAV : ^^^^^^^^^ AudioQueueEnqueueBuffer fail ^^^^^^^^^^^^");
}

void CMD2WAV::StopSendProc(AudioQueue&) {
    RLogCtrl::makeLog("StopSendProc");
    std::lock_guard<platform::RecursiveLock> lock(mLock);
    // The listener hears of running changes in general, including the start; only one that follows
    // StopSend's setting of mStop has a waiter.
    if (!mStop) return;
    RLogCtrl::makeLog("StopSendProc mStop = %d", 1);
    // StopSend holds this condition from its first look at the running state until it waits, so
    // the broadcast cannot slip in between and be lost.
    std::lock_guard<platform::Condition> stop(mStopCondition);
    mStopCondition.broadcast();
}

void CMD2WAV::StopSend() {
    std::lock_guard<std::mutex> guard(mGuard);
    {
        std::lock_guard<platform::RecursiveLock> lock(mLock);
        if (mStop) return;
        // Set before the queue is stopped, so that SendBufferProc stops feeding it and
        // StopSendProc passes the change on. Both need mLock, hence its release before the wait.
        mStop = true;
    }
    std::shared_ptr<AudioQueue> queue = mQueue;
    if (queue) {
        std::unique_lock<platform::Condition> stop(mStopCondition);
        uint32_t running = 0;
        queue->isRunning(running);
        if (running) {
            queue->flush();
            queue->stop(true);
            const platform::TimePoint deadline = waitDeadline(kWaitSeconds);
            while (running) {
                const bool inTime = waitSliced(mStopCondition, deadline);
                // The queue's own state decides, not the wake-up. If it still runs after 10
                // seconds, the teardown below goes ahead anyway.
                queue->isRunning(running);
                if (running && !inTime) {
                    RLogCtrl::makeLog("CMD2WAV wait for stoping timeout...");
                    break;
                }
            }
        }
    }
    if (queue) {
        queue->removeIsRunningListener();
        queue->dispose();
    }
    mQueue.reset();
    mBuffers.clear();
    mDelegate = nullptr;
    mHandler = nullptr;
    std::lock_guard<platform::Condition> send(mSendCondition);
    mSendDone = true;
    mSendCondition.broadcast();
}

}  // namespace pos
