/*
 * Passes a pause or cancel request on to the handler set for it, at most once for each kind.
 */
#include "net/http/HXProgress.h"

namespace pos {

void HXProgress::setPausingHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    pausingHandler_ = std::move(handler);
}

void HXProgress::setCancellationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    cancellationHandler_ = std::move(handler);
}

void HXProgress::pause() {
    // After a cancel, or a first pause, this does nothing.
    if (cancelled_ || paused_.exchange(true)) return;
    std::function<void()> handler;
    {
        // The handler is copied so that it runs without the lock and may itself set handlers.
        std::lock_guard lock(mutex_);
        handler = pausingHandler_;
    }
    if (handler) handler();
}

void HXProgress::cancel() {
    if (cancelled_.exchange(true)) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = cancellationHandler_;
    }
    if (handler) handler();
}

}  // namespace pos
