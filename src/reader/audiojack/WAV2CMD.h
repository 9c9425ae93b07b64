#pragma once
// The receiving half of the audio-jack modem: records the headset line through an input
// queue, demodulates each buffer on its own serial queue, turns finished frames' cells into
// bytes and messages, and reports every outcome to the link's handler with a result code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/audiojack/CommData.h"
#include "reader/audiojack/F2FDemodulator.h"

namespace pos {

class WAV2CMD {
public:
    // Handler results.
    static constexpr int kReceived = 0;
    static constexpr int kTimeout = 5;
    static constexpr int kByteError = 6;
    static constexpr int kFrameError = 7;
    static constexpr int kRepeated = 17;
    static constexpr int kSubFrame = 18;

    static constexpr uint32_t kBufferFrames = 200;
    static constexpr uint32_t kBufferCount = 3;
    static constexpr const char* kQueueLabel = "com.zelqahaus.ios.qrsv.wav2cmd";

    using Handler = std::function<void(int32_t result, std::shared_ptr<CommData> data)>;

    WAV2CMD();
    // Stops recording and waits for decode steps already queued; none runs afterwards.
    ~WAV2CMD();

    void SetDelegate(void* delegate, Handler handler);
    int StartRecv();
    void StopRecv();
    int StartParse();
    void StopParse();
    void SetTimeout(int64_t milliseconds);
    void SetProcesingState(int state);

    int procesingState() const { return mProcesingState.load(); }
    bool isReceiving() const { return mReceiving.load(); }
    int64_t totalSamples() const { return mTotalSamples.load(); }

    WAV2CMD(const WAV2CMD&) = delete;
    WAV2CMD& operator=(const WAV2CMD&) = delete;

private:
    // What queued decode steps hold: they run only while the decoder is alive.
    struct Life {
        std::recursive_mutex mutex;
        WAV2CMD* owner = nullptr;
    };

    void RecvBufferProc(platform::AudioQueue& queue, platform::AudioQueueBuffer* buffer, uint32_t packets);
    void StopRecvProc(platform::AudioQueue& queue);
    // A result for the handler, called once the decode step has let go of the decoder.
    struct Report {
        int32_t result;
        std::shared_ptr<CommData> data;
        Handler handler;
    };
    std::optional<Report> ResolveData(const std::vector<int16_t>& samples);
    int DecodeSamples(const std::vector<int16_t>& samples);
    Report report(int32_t result, std::shared_ptr<CommData> data);

    platform::AudioStreamDescription mDataFormat;
    std::shared_ptr<platform::AudioQueue> mQueue;
    std::atomic<int> mResetDecoder{1};
    std::shared_ptr<platform::DispatchQueue> mDecodeQueue;
    std::shared_ptr<Life> mLife;
    std::atomic<int64_t> mTotalSamples{0};
    std::vector<uint8_t> mResolveData;
    platform::TimePoint mStartTime{};
    platform::Duration mTimeout{};
    std::atomic<bool> mReceiving{false};
    std::atomic<bool> mStop{true};
    std::atomic<int> mProcesingState{1};
    platform::RecursiveLock mLock;
    std::recursive_mutex mDecodeLock;
    platform::Condition mStopCondition;
    int32_t mResult = 8;
    std::mutex mGuard;
    std::mutex mHandlerLock;
    void* mDelegate = nullptr;
    Handler mHandler;
    F2FDemodulator mDemodulator;
    std::vector<uint8_t> mCells;
};

}  // namespace pos
