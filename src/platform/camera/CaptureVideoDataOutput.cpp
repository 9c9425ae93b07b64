/*
 * Passes samples from the calling thread to a delegate on the delegate's own queue. deliver takes
 * the queue under mutex_, marks a sample in flight and queues handOver, which calls the delegate
 * and clears the mark. While the mark is set, further samples are dropped if late frames are to be
 * discarded.
 */
#include "platform/camera/CaptureVideoDataOutput.h"

namespace platform {

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

void CaptureVideoDataOutput::setSampleBufferDelegate(CaptureVideoDataOutputDelegate* delegate,
                                                     std::shared_ptr<DispatchQueue> queue) {
    // Waits for a delegate call in progress; being recursive, the mutex still lets a delegate
    // replace itself from its own callback. handOver also takes callMutex_ before mutex_, and the
    // reverse order could deadlock.
    std::lock_guard call(callMutex_);
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
    queue_ = std::move(queue);
}

CaptureVideoDataOutputDelegate* CaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

bool CaptureVideoDataOutput::deliver(SampleBuffer sample) {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!delegate_ || !queue_) {
            dropped_.fetch_add(1);
            return false;
        }
        queue = queue_;
    }
    if (inFlight_.exchange(true) && alwaysDiscardsLateVideoFrames()) {
        dropped_.fetch_add(1);
        return false;
    }
    std::weak_ptr<CaptureVideoDataOutput> weak = weak_from_this();
    queue->async([weak, sample = std::move(sample)] {
        if (auto self = weak.lock())
            self->handOver(sample);
    });
    return true;
}

void CaptureVideoDataOutput::handOver(const SampleBuffer& sample) {
    {
        std::lock_guard call(callMutex_);
        // Read again here, since the delegate may have been changed or cleared while the sample
        // waited in the queue.
        if (auto* delegate = sampleBufferDelegate()) {
            delivered_.fetch_add(1);
            delegate->captureOutputDidOutputSampleBuffer(*this, sample);
        }
    }
    inFlight_.store(false);
}

}  // namespace platform
