/*
 * Runs one detached thread whose run loop serves the link's timers. The first call of shared()
 * starts it and returns once the loop is known; the thread then keeps running that loop.
 */
#include "reader/bluetooth/LinkMessageThread.h"

#include <future>
#include <thread>

#include "platform/foundation/Thread.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

LinkMessageThread& LinkMessageThread::shared() {
    // Lives for the process with its thread; never destroyed so that the thread never outlives it.
    static LinkMessageThread* instance = new LinkMessageThread();
    return *instance;
}

LinkMessageThread::LinkMessageThread() {
    std::promise<std::shared_ptr<platform::RunLoop>> ready;
    auto loopFuture = ready.get_future();
    std::thread([this, &ready] {
        platform::Thread::beginCurrent("link-message");
        ready.set_value(platform::RunLoop::current());
        HandoutMessageThread();
    }).detach();
    // Blocks until the new thread has handed over its loop. This sets loop_ before anyone can use
    // it and keeps the local promise alive while the thread still refers to it.
    loop_ = loopFuture.get();
}

void LinkMessageThread::HandoutMessageThread() {
    RLogCtrl::makeLog("handout thread looping");
    auto loop = platform::RunLoop::current();
    platform::Timer::scheduled(platform::seconds(1000), true,
                               [](platform::Timer&) { RLogCtrl::makeLog("persistentTimerFire."); }, loop);
    // run() may return, so it is entered again each time; pass counts the returns for the log.
    for (int pass = 0;; ++pass) {
        loop->run();
        RLogCtrl::makeLog("HandoutMessageThread : while %d", pass);
    }
}

}  // namespace pos
