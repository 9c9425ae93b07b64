// The Bluetooth link manager's closing: the link closed, and at the application's end the
// driver released.
#include <mutex>

#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"

namespace pos {

void BluetoothManager::closeBluetoothResource(bool withExit) {
    {
        Lock lock(managerLock_);
        RLogCtrl::makeLog("closeBluetoothResource...%d", withExit ? 1 : 0);
        mCommState.store(kClosed);
        resetExchangeTimer();
        commCallback.reset();
        if (withExit) exchangeExit();
    }
    if (commDriver_) {
        mSendTaskQueue.EmptyQueue();
        abandonFrameInFlight();
        if (commDriver_->isConnected()) {
            commDriver_->unregisterListenerForChannel(std::string(kNotifyChannel));
            platform::Clock::sleepFor(platform::seconds(0.1));
            commDriver_->disconnectDevice();
            platform::Clock::sleepFor(platform::seconds(0.1));
        }
    }
    {
        std::lock_guard<std::mutex> guard(assemblerLock_);
        assembler_.resetRecvParamers();
    }
    std::shared_ptr<RQueue<CallBackParams>> queue;
    {
        Lock lock(managerLock_);
        queue.swap(mCallBackQueue);
    }
    if (queue) {
        queue->EmptyQueue();
        queue->Interrupt();
    }
    stopCallbackThread();
}

void BluetoothManager::stopCallbackThread() {
    std::unique_ptr<platform::Thread> thread;
    {
        std::lock_guard<std::mutex> guard(callbackThreadLock_);
        thread.swap(callbackThread_);
    }
    // Joined with no lock held, so a callback that re-enters the manager can finish. From the
    // callback thread itself (a callback that closes) the thread ends by itself after returning.
    if (thread && !thread->isCurrent()) thread->join();
}

// Whoever waits on the link (a download waiting for a frame's confirmation) hears at once that
// it is gone, rather than wait out its time-out while the program ends.
void BluetoothManager::releaseLink() {
    std::shared_ptr<CommunicationCallBack> waiting;
    {
        Lock lock(managerLock_);
        waiting = commCallback;
    }
    closeBluetoothResource(false);
    {
        std::lock_guard<std::mutex> guard(driverInitLock_);
        commDriver_->destroy();
        bInitFlag = false;
    }
    if (waiting) waiting->onError(ReaderResultCode::kLinkReleased, "the link is released");
}

}  // namespace pos
