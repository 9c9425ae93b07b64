#pragma once
// A capture output that hands video frames to its delegate on a serial queue of the
// delegate's choice, dropping frames that arrive while the one before is still being handled.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/camera/SampleBuffer.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {

class CaptureVideoDataOutput;

class CaptureVideoDataOutputDelegate {
public:
    virtual ~CaptureVideoDataOutputDelegate() = default;
    // On the delegate's queue, one frame at a time.
    virtual void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput& output, const SampleBuffer& sample) = 0;
};

class CaptureVideoDataOutput : public std::enable_shared_from_this<CaptureVideoDataOutput> {
public:
    static std::shared_ptr<CaptureVideoDataOutput> create();

    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_.store(discards); }

    // After it returns, the previous delegate is not called again (a call in progress has ended).
    void setSampleBufferDelegate(CaptureVideoDataOutputDelegate* delegate, std::shared_ptr<DispatchQueue> queue);
    CaptureVideoDataOutputDelegate* sampleBufferDelegate() const;
    std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

    // Queues the sample for the delegate; false when it was dropped (no delegate, or late).
    bool deliver(SampleBuffer sample);
    uint64_t droppedFrames() const { return dropped_.load(); }
    uint64_t deliveredFrames() const { return delivered_.load(); }

private:
    CaptureVideoDataOutput() = default;
    void handOver(const SampleBuffer& sample);
    // Held while the delegate runs and while it changes, never by deliver: a busy delegate
    // must not hold up the camera.
    std::recursive_mutex callMutex_;
    mutable std::mutex mutex_;  // delegate_ and queue_
    CaptureVideoDataOutputDelegate* delegate_ = nullptr;
    std::shared_ptr<DispatchQueue> queue_;
    std::atomic<bool> discardsLate_{true};
    std::atomic<bool> inFlight_{false};
    std::atomic<uint64_t> dropped_{0}, delivered_{0};
};

}  // namespace platform
