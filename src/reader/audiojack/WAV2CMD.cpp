/*
 * Records the line through an AudioQueue and turns the samples into messages. RecvBufferProc
 * copies each buffer into a step on the serial decode queue, ResolveData demodulates and unpacks
 * it, and the report reaches the handler after the step has let go of the Life mutex. mGuard keeps
 * the control calls apart, while mDecodeLock covers the gathered cells and the time-out. StartRecv
 * must succeed before StartParse, and SetTimeout belongs after StartParse, which disarms the
 * time-out. StopRecv also forgets the handler, so SetDelegate is needed again before the next
 * session.
 */
#include "reader/audiojack/WAV2CMD.h"

#include "platform/foundation/Timeout.h"
#include "reader/audiojack/FrameUtil.h"
#include "reader/audiojack/SlicedWait.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::AudioQueue;
using platform::AudioQueueBuffer;

WAV2CMD::WAV2CMD()
    : mDecodeQueue(platform::DispatchQueue::serial(kQueueLabel)),
      mLife(std::make_shared<Life>()),
      mCells(F2FDemodulator::kOutputCells) {
    mLife->owner = this;
    // Room for 512 frame bytes at 11 cells each, 5632 cells; this only spares reallocation and
    // sets no limit.
    mResolveData.reserve(512 * 11);
}

WAV2CMD::~WAV2CMD() {
    StopRecv();
    {
        // Steps still queued find no owner and return at once.
        std::lock_guard<std::recursive_mutex> life(mLife->mutex);
        mLife->owner = nullptr;
    }
}

void WAV2CMD::SetDelegate(void* delegate, Handler handler) {
    std::lock_guard<std::mutex> guard(mGuard);
    std::lock_guard<std::mutex> handlerLock(mHandlerLock);
    mDelegate = delegate;
    mHandler = std::move(handler);
}

// Answers 0 when recording already runs and -1 when a step fails; a failure puts mStop back to
// true, so the call can be repeated.
int WAV2CMD::StartRecv() {
    std::lock_guard<std::mutex> guard(mGuard);
    std::lock_guard<platform::RecursiveLock> lock(mLock);
    if (!mStop.load()) return 0;
    // Consumed by the next DecodeSamples, so the demodulator starts afresh on the first buffer of
    // this recording.
    mResetDecoder = 1;
    {
        std::lock_guard<std::recursive_mutex> decode(mDecodeLock);
        mResolveData.clear();
        mResult = 8;
    }
    const auto fail = [this](const char* text, platform::OSStatus status) {
        RLogCtrl::makeLog(text, static_cast<long>(status));
        if (mQueue) mQueue->dispose();
        mQueue.reset();
        mStop = true;
        return -1;
    };
    // Cleared before the queue starts, because RecvBufferProc drops buffers, and does not hand
    // them back, while mStop is set.
    mStop = false;
    platform::OSStatus status = AudioQueue::newInput(
        mDataFormat,
        [this](AudioQueue& queue, AudioQueueBuffer* buffer, uint32_t packets) { RecvBufferProc(queue, buffer, packets); },
        mQueue);
    if (status != 0) return fail("AudioQueueNewInput result = %ld", status);
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        AudioQueueBuffer* buffer = nullptr;
        status = mQueue->allocateBuffer(kBufferFrames * mDataFormat.bytesPerFrame, &buffer);
        if (status != 0) return fail("AudioQueueAllocateBuffer result = %ld", status);
        status = mQueue->enqueueBuffer(buffer);
        if (status != 0) return fail("AudioQueueEnqueueBuffer result = %ld", status);
    }
    status = mQueue->addIsRunningListener([this](AudioQueue& queue) { StopRecvProc(queue); });
    if (status != 0) return fail("AudioQueueAddPropertyListener result = %ld", status);
    status = mQueue->start();
    if (status != 0) return fail("AudioQueueStart result = %ld", status);
    return 0;
}

void WAV2CMD::StopRecv() {
    std::lock_guard<std::mutex> guard(mGuard);
    {
        std::lock_guard<platform::RecursiveLock> lock(mLock);
        if (mStop.load()) return;
        {
            std::lock_guard<std::mutex> handlerLock(mHandlerLock);
            mDelegate = nullptr;
            mHandler = nullptr;
        }
        {
            std::lock_guard<std::recursive_mutex> decode(mDecodeLock);
            mStartTime = {};
            mTimeout = {};
            mResult = 8;
            mReceiving = false;
            mResolveData.clear();
        }
        // Set before the queue is stopped: from here on RecvBufferProc no longer re-enqueues
        // buffers, and StopRecvProc passes the change of the running state on to the wait below.
        mStop = true;
    }
    std::shared_ptr<AudioQueue> queue = mQueue;
    {
        std::unique_lock<platform::Condition> stop(mStopCondition);
        uint32_t running = 0;
        queue->isRunning(running);
        if (running) {
            queue->stop(true);
            const platform::TimePoint deadline = waitDeadline(10.0);
            // The running state is read again after every slice of at most 50 ms, so a missed
            // broadcast delays the stop only briefly. After 10 seconds the queue is disposed of
            // even if it still says it runs.
            while (running) {
                const bool inTime = waitSliced(mStopCondition, deadline);
                queue->isRunning(running);
                if (running && !inTime) {
                    RLogCtrl::makeLog("WAV2CMD:wait for stoping timeout...");
                    break;
                }
            }
        }
    }
    std::lock_guard<platform::RecursiveLock> lock(mLock);
    queue->removeIsRunningListener();
    queue->dispose();
    mQueue.reset();
}

// Called on changes of the running state. Those that come while mStop is false, such as the start,
// are ignored; later ones wake StopRecv.
void WAV2CMD::StopRecvProc(AudioQueue&) {
    RLogCtrl::makeLog("StopRecvProc");
    if (!mStop.load()) return;
    RLogCtrl::makeLog("StopRecvProc mStop = %d", 1);
    std::lock_guard<platform::Condition> stop(mStopCondition);
    mStopCondition.broadcast();
}

// Answers -1 when not recording and -2 when already parsing. State 1 keeps the time-out check off
// until SetTimeout sets it to 0, and old cells are dropped so that they cannot join the new frame.
int WAV2CMD::StartParse() {
    std::lock_guard<std::mutex> guard(mGuard);
    if (mStop.load()) return -1;
    if (mReceiving.load()) return -2;
    std::lock_guard<std::recursive_mutex> decode(mDecodeLock);
    mProcesingState = 1;
    RLogCtrl::makeLog(" == mProcesingState = %d", 1);
    mResetDecoder = 1;
    mResult = 8;
    mResolveData.clear();
    mReceiving = true;
    return 0;
}

// Decode steps still queued find mReceiving false and report nothing.
void WAV2CMD::StopParse() {
    std::lock_guard<std::mutex> guard(mGuard);
    if (mStop.load() || !mReceiving.load()) return;
    std::lock_guard<std::recursive_mutex> decode(mDecodeLock);
    mStartTime = {};
    mTimeout = {};
    mResult = 8;
    mReceiving = false;
    mResolveData.clear();
}

// Counts from now. State 0 arms the check in ResolveData, which runs only when a recorded buffer
// is decoded, so expiry is noticed with the next buffer and not by a timer.
void WAV2CMD::SetTimeout(int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(mGuard);
    std::lock_guard<std::recursive_mutex> decode(mDecodeLock);
    // The reader's answer: its wait keeps its real length when time-outs are real.
    mTimeout = platform::Timeout::length(platform::milliseconds(milliseconds));
    mStartTime = platform::Clock::now();
    mProcesingState = 0;
    RLogCtrl::makeLog(" setTimeout mProcesingState = %d", 0);
}

void WAV2CMD::SetProcesingState(int state) {
    RLogCtrl::makeLog("mProcesingState = %d", state);
    mProcesingState = state;
}

void WAV2CMD::RecvBufferProc(AudioQueue& queue, AudioQueueBuffer* buffer, uint32_t packets) {
    if (mStop.load()) return;
    if (mReceiving.load()) {
        mTotalSamples += packets;
        // The samples are copied because the buffer goes back to the queue below, before the
        // decode step may have run. They are 16 bits wide, so 400 bytes give 200 samples.
        std::vector<int16_t> samples(buffer->samples(), buffer->samples() + buffer->audioDataByteSize / 2);
        std::weak_ptr<Life> life = mLife;
        mDecodeQueue->async([life, samples = std::move(samples)] {
            const auto alive = life.lock();
            if (!alive) return;
            std::optional<Report> report;
            {
                // Held for the whole decode step, so the destructor cannot finish while the step
                // still uses the owner.
                std::lock_guard<std::recursive_mutex> guard(alive->mutex);
                if (alive->owner) report = alive->owner->ResolveData(samples);
            }
            // The handler may take the link's locks, under which the decoder is destroyed.
            if (report && report->handler) report->handler(report->result, std::move(report->data));
        });
    }
    // Handed back whether parsing or not, so recording goes on between two parses.
    if (queue.enqueueBuffer(buffer) != 0)
        RLogCtrl::makeLog("WAV2CMD : AudioQueueEnqueueBuffer fail : %d", -1);
}

// Takes a copy of the handler, which lets SetDelegate or StopRecv change it while the copy is
// being called. After StopRecv the copy is empty and the caller skips it.
WAV2CMD::Report WAV2CMD::report(int32_t result, std::shared_ptr<CommData> data) {
    std::lock_guard<std::mutex> handlerLock(mHandlerLock);
    return Report{result, std::move(data), mHandler};
}

// Answers 1 when the buffer gave no cells, 4 when the demodulator returned -4, and 0 once cells
// were appended. ResolveData waits for more samples only on 1.
int WAV2CMD::DecodeSamples(const std::vector<int16_t>& samples) {
    const int cells = mDemodulator.Demodulate(mCells.data(), samples.data(), static_cast<int>(samples.size()),
                                              mResetDecoder.load() != 0);
    mResetDecoder = 0;
    if (cells == -4) return 4;
    if (cells < 1) return 1;
    mResolveData.insert(mResolveData.end(), mCells.begin(), mCells.begin() + cells);
    return 0;
}

std::optional<WAV2CMD::Report> WAV2CMD::ResolveData(const std::vector<int16_t>& samples) {
    std::unique_lock<std::recursive_mutex> decode(mDecodeLock);
    if (!mReceiving.load()) return std::nullopt;
    if (mProcesingState.load() == 0) {
        if (platform::Clock::now() - mStartTime > mTimeout) {
            RLogCtrl::makeLog("超时停止解析");
            mResult = kTimeout;
            // Leaving state 0 makes the time-out report once, not again for each later buffer.
            mProcesingState = 1;
            RLogCtrl::makeLog(" timeout mProcesingState = %d", 1);
            return report(kTimeout, nullptr);
        }
    }
    if (DecodeSamples(samples) == 1) return std::nullopt;

    auto message = std::make_shared<CommData>();
    platform::Bytes bytes;
    int result = FrameUtil::Bit2Frame(mResolveData, bytes);
    if (result != 0)
        RLogCtrl::makeLog("#########Bit2Frame Failed result=%d ", result);
    else if ((result = FrameUtil::UnPackAudioJackFrame(bytes, *message)) != 0)
        RLogCtrl::makeLog("#########UnPackFrame Failed result=%d ", result);
    RLogCtrl::makeLog("mResolveData count:%d", static_cast<int>(mResolveData.size()));
    mResolveData.clear();

    int mapped;
    // Folds both result ranges into handler codes: -7 from Bit2Frame becomes kByteError, -4 from
    // the unpacking kFrameError, and 11 kRepeated. Results -11 and -12 report nothing and leave
    // the state alone, so an armed time-out keeps running.
    if (result >= -10 && result <= -6) mapped = kByteError;
    else if (result >= -5 && result <= -1) mapped = kFrameError;
    else if (result == 0) mapped = kReceived;
    else if (result == 1) mapped = kSubFrame;
    else if (result == 11) mapped = kRepeated;
    else return std::nullopt;  // an ignored progress frame or a wrong sub-frame number: nothing to report
    mResult = mapped;
    static const char* const texts[] = {" 4 mProcesingState = %d", " 3 mProcesingState = %d",
                                        " 2 mProcesingState = %d", " 1 mProcesingState = %d"};
    const int slot = mapped == kByteError ? 0 : mapped == kFrameError ? 1 : mapped == kSubFrame ? 2 : 3;
    // A sub-frame, a repeat or an error disarms the time-out; a whole message leaves the state as
    // it is.
    if (mapped != kReceived) {
        mProcesingState = 1;
        RLogCtrl::makeLog(texts[slot], 1);
    }
    const bool withMessage = mapped != kByteError && mapped != kFrameError;
    return report(mapped, withMessage ? message : nullptr);
}

}  // namespace pos
