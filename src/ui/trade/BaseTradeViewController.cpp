/*
 * Runs overlay changes and screen pushes as blocks on the main queue, so callers may be on another
 * thread. Each block holds the screen weakly and does nothing once it is gone. The blocks run in
 * the order they were queued, so a later text replaces an earlier one.
 */
#include "ui/trade/BaseTradeViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace pos {

std::weak_ptr<BaseTradeViewController> BaseTradeViewController::weakSelf() {
    return std::static_pointer_cast<BaseTradeViewController>(shared());
}

void BaseTradeViewController::showMessage(const std::string& text) {
    platform::DispatchQueue::main()->async([weak = weakSelf(), text] {
        if (auto self = weak.lock()) self->showMessageNow(text);
    });
}

void BaseTradeViewController::hideMessage() {
    platform::DispatchQueue::main()->async([weak = weakSelf()] {
        if (auto self = weak.lock()) self->hideMessageNow();
    });
}

void BaseTradeViewController::showMessageNow(const std::string& text) {
    if (!messageView()) return;
    view()->bringSubviewToFront(messageView().get());
    messageView()->setHidden(false);
    messageLabel()->setText(text);
}

void BaseTradeViewController::hideMessageNow() {
    if (messageView()) messageView()->setHidden(true);
}

void BaseTradeViewController::goView(const std::shared_ptr<platform::ViewController>& screen) {
    platform::DispatchQueue::main()->async([weak = weakSelf(), screen] {
        auto self = weak.lock();
        if (!self) return;
        // This queues a further block, so the overlay is hidden after the push below has been
        // started.
        self->hideMessage();
        if (auto* navigation = self->navigationController()) navigation->pushViewController(screen, true);
    });
}

void BaseTradeViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Called directly instead of queued, so the overlay is already hidden when this returns.
    hideMessageNow();
}

}  // namespace pos
