// The Bluetooth link manager's closing: the link closed or lost, and at the application's end
// the driver released.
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
        // Closing ends the exchange under way (an open of this or another reader closes first).
        failExchangeInFlight(ReaderResultCode::kLinkLost, ReaderResultCode::kLinkClosedMessage);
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
    endCallbackQueue(queue);
    stopCallbackThread();
}

void BluetoothManager::commandLinkLost(const std::string& message) {
    Lock lock(managerLock_);
    resetRecvParamers();
    // An exchange asked while the link was down is the send thread's to mend: a late notice of
    // that earlier loss is no news to it.
    if (linkDownWhenAsked_.load() || !exchangeInFlight()) return;
    abandonFrameInFlight();
    failExchangeInFlight(ReaderResultCode::kLinkLost, message);
}

void BluetoothManager::endCallbackQueue(const std::shared_ptr<RQueue<CallBackParams>>& queue) {
    if (!queue) return;
    CallBackParams end;
    end.mCallBackFlag = CallBackParams::kEndOfQueue;
    queue->EnterQueue(std::move(end));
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
    {
        Lock lock(managerLock_);
        failExchangeInFlight(ReaderResultCode::kLinkReleased, ReaderResultCode::kLinkReleasedMessage);
        // Closed at once: the close below has nothing more to tell (a duplex link's callback
        // waits at any time and would hear a second error).
        mCommState.store(kClosed);
    }
    closeBluetoothResource(false);
    std::lock_guard<std::mutex> guard(driverInitLock_);
    commDriver_->destroy();
    bInitFlag = false;
}

}  // namespace pos
