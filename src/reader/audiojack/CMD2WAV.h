#pragma once
// The sending half of the audio-jack modem: encodes one frame into samples and plays them
// through an output queue to the headset jack, blocking until the last sample is in a
// buffer handed to the queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Condition.h"
#include "reader/audiojack/CF2FSetting.h"
#include "reader/audiojack/CMHSetting.h"
#include "reader/audiojack/CommData.h"
#include "reader/audiojack/Encode_F2F.h"
#include "reader/audiojack/Encode_MH.h"

namespace pos {

class CMD2WAV {
public:
    static constexpr int kStopped = -1;
    static constexpr int kBusy = -2;
    // The queue did not take the frame's samples within the wait.
    static constexpr int kPlayTimeout = -3;
    static constexpr uint32_t kBufferFrames = 312;
    static constexpr uint32_t kBufferCount = 16;
    static constexpr double kWaitSeconds = 10.0;

    using Handler = std::function<void(int32_t result, std::shared_ptr<CommData> data)>;

    CMD2WAV();
    ~CMD2WAV();

    // Kept for the link manager; never called from here.
    void SetDelegate(void* delegate, Handler handler);
    int StartSend();
    int LaunchF2FDevice(const platform::Bytes& frame);
    int LaunchMHDevice(const platform::Bytes& frame);
    int TransportF2FData(const platform::Bytes& frame);
    int TransportMHData(const platform::Bytes& frame);
    void StopSend();

    bool isStopped();

    CMD2WAV(const CMD2WAV&) = delete;
    CMD2WAV& operator=(const CMD2WAV&) = delete;

private:
    int play(Encode& encoder, const platform::Bytes& frame, bool launch, const char* name);
    void SendBufferProc(platform::AudioQueue& queue, platform::AudioQueueBuffer* buffer);
    void StopSendProc(platform::AudioQueue& queue);

    platform::AudioStreamDescription mDataFormat;
    std::shared_ptr<platform::AudioQueue> mQueue;
    std::vector<platform::AudioQueueBuffer*> mBuffers;
    bool mStop = true;
    bool mSendComplete = true;
    uint32_t mSampleIndex = 0;
    uint32_t mSampleTotalLength = 0;
    std::vector<int16_t> mSamples;
    platform::RecursiveLock mLock;
    platform::Condition mSendCondition;
    platform::Condition mStopCondition;
    void* mDelegate = nullptr;
    Handler mHandler;
    bool mSendDone = false;
    std::mutex mGuard;
    CF2FSetting mF2FSetting;
    CMHSetting mMHSetting;
    Encode_F2F mF2FEncoder;
    Encode_MH mMHEncoder;
};

}  // namespace pos
