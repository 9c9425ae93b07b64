#include "ui/widgets/ModalAlertViewStack.h"

#include <algorithm>

#include "ui/widgets/ModalAlertView.h"

namespace pos {

ModalAlertViewStack& ModalAlertViewStack::sharedInstance() {
    static ModalAlertViewStack* instance = new ModalAlertViewStack();
    return *instance;
}

void ModalAlertViewStack::push(const std::shared_ptr<ModalAlertView>& alert) {
    alertViews_.push_back(alert);
    alert->showInternal();
    for (auto& other : alertViews_)
        if (other != alert) other->hide();
}

void ModalAlertViewStack::pop(const ModalAlertView* alert) {
    auto found = std::find_if(alertViews_.begin(), alertViews_.end(), [&](const auto& a) { return a.get() == alert; });
    if (found == alertViews_.end()) return;
    // Keep the alert alive until the call that closed it has returned.
    auto keep = *found;
    alertViews_.erase(found);
    // The alert now on top comes back only when it waited off the screen: one opened while this
    // one closed is already up, and one closing itself must not come back.
    if (alertViews_.empty()) return;
    auto& top = alertViews_.back();
    if (!top->isClosing() && !top->view()->superview()) top->showInternal();
}

}  // namespace pos
