// The Bluetooth link manager's closing: the link closed, and at the application's end the
// driver released.
#include <mutex>

#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"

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

void BluetoothManager::releaseLink() {
    closeBluetoothResource(false);
    std::lock_guard<std::mutex> guard(driverInitLock_);
    commDriver_->destroy();
    bInitFlag = false;
}

}  // namespace pos
