/*
 * Wraps a system alert controller and links its button presses and disappearance to this class's
 * actions and dismiss blocks. A pressed button first records its action, then runs the handler;
 * the disappearance callbacks later hand that action to the will-dismiss and did-dismiss blocks.
 * While presented, the system controller owns this object through its owner link, so callers need
 * not keep the alert. A process-wide counter, changed through setShowingAlert, tells whether an
 * alert is up.
 */
#include "ui/widgets/CompatAlertController.h"

#include <atomic>
#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace pos {

namespace {

// Number of alerts presented and not yet going away, over all instances; each instance adds at
// most one.
std::atomic<int> showingAlerts{0};

std::shared_ptr<ViewController> topmostOfKeyWindow() {
    auto window = Application::shared().keyWindow();
    // Follows the chain of presented controllers to its end, since a controller that already
    // presents another cannot present the alert itself. Without a key window or a root controller
    // the result is null.
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace

Logger& CompatAlertController::log() {
    static Logger logger("CompatAlertController", false);
    return logger;
}

std::shared_ptr<CompatAlertController> CompatAlertController::alertControllerWithTitle(const std::string& title,
                                                                                       const std::string& message,
                                                                                       int preferredStyle) {
    return std::make_shared<CompatAlertController>(title, message, preferredStyle);
}

CompatAlertController::CompatAlertController(std::string title, std::string message, int preferredStyle)
    : title_(std::move(title)), message_(std::move(message)), preferredStyle_(preferredStyle) {
    alertController_ = std::make_shared<CompatExtendedAlertController>(
        title_, message_,
        preferredStyle_ == ActionSheet ? AlertControllerStyle::ActionSheet : AlertControllerStyle::Alert);
}

// Gives back this alert's share of the counter if it is still counted; otherwise the call does
// nothing.
CompatAlertController::~CompatAlertController() { setShowingAlert(false); }

void CompatAlertController::setShowingAlert(bool showing) {
    // Repeated calls with the same value are dropped, which keeps the counter balanced: the
    // disappearance callback and the destructor may both report false, yet one is subtracted once.
    if (showing == isShowingAlert_) return;
    isShowingAlert_ = showing;
    showingAlerts += showing ? 1 : -1;
}

bool CompatAlertController::hasVisibleAlertController() { return showingAlerts.load() > 0; }

std::vector<std::shared_ptr<TextField>> CompatAlertController::textFields() const {
    return alertController_->textFields();
}

std::shared_ptr<TextField> CompatAlertController::textField() const {
    auto fields = textFields();
    return fields.empty() ? nullptr : fields.front();
}

void CompatAlertController::addAction(const std::shared_ptr<CompatAlertAction>& action) {
    // A null action is ignored. The others are kept here as well as in the system action, so
    // executedAlertAction_, a weak link, stays valid as long as this controller lives.
    if (!action) return;
    action->alertController = weak_from_this();
    actions_.push_back(action);
    // The button's closure holds this controller weakly, because the controller owns the system
    // alert that owns the closure; a strong link would be a loop. The action is held strongly, so
    // its handler runs even if the controller is gone.
    std::weak_ptr<CompatAlertController> weak = weak_from_this();
    alertController_->addAction(AlertAction::withTitle(action->title, static_cast<AlertActionStyle>(action->style),
                                                       [weak, action](AlertAction&) {
                                                           // Recorded before the handler runs, so that code in
                                                           // the handler can already read executedAlertAction.
                                                           if (auto self = weak.lock())
                                                               self->executedAlertAction_ = action;
                                                           action->performAction();
                                                       }));
}

void CompatAlertController::addTextFieldWithConfigurationHandler(std::function<void(TextField&)> handler) {
    alertController_->addTextField(std::move(handler));
}

void CompatAlertController::showWithSender(const Rect*, std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    // The fallback to the topmost controller is for alerts alone; an action sheet without a
    // controller is logged and not shown.
    if (preferredStyle_ == Alert && !controller) controller = topmostOfKeyWindow();
    if (!controller) {
        log().log("Can't show alert because there is no root view controller.");
        return;
    }
    std::weak_ptr<CompatAlertController> weak = weak_from_this();
    // Both callbacks are in place before the presentation starts. The will-dismiss blocks run
    // while this alert still counts as visible; by the did-dismiss blocks it no longer does. They
    // receive null when no button was pressed, for example after dismissAnimated.
    alertController_->viewWillDisappearBlock = [weak] {
        if (auto self = weak.lock()) {
            performBlocks(self->willDismissBlocks_, self->executedAlertAction().get());
            self->setShowingAlert(false);
        }
    };
    alertController_->viewDidDisappearBlock = [weak] {
        if (auto self = weak.lock()) performBlocks(self->didDismissBlocks_, self->executedAlertAction().get());
    };
    controller->presentViewController(alertController_, animated, std::move(completion));
    // A presentation the controller refused (it shows something else already, or stands in no
    // window) shows nothing: the alert neither keeps itself alive nor counts as visible.
    if (alertController_->presentingViewController() != controller.get()) {
        log().log("Can't show alert because its controller refused to present it.");
        return;
    }
    // Closes an ownership loop on purpose: this object owns the system controller, which now owns
    // it back. CompatExtendedAlertController::viewDidDisappear breaks the loop by moving the owner
    // out.
    alertController_->owner = shared_from_this();
    setShowingAlert(true);
}

void CompatAlertController::dismissAnimated(bool animated, std::function<void()> completion) {
    alertController_->dismissViewController(animated, std::move(completion));
}

bool CompatAlertController::isVisible() const {
    // Asks isViewLoaded first, so view() is not called for an alert whose view has not been
    // loaded.
    return alertController_->isViewLoaded() && alertController_->view()->window() != nullptr;
}

void CompatAlertController::performBlocks(std::vector<DismissBlock>& list, CompatAlertAction* action) {
    // Working on a separate list lets a block add further dismiss blocks without disturbing this
    // loop; those wait in the member list for a later run.
    auto blocks = std::move(list);
    list.clear();
    for (auto& block : blocks)
        if (block) block(action);
}

std::string CompatAlertController::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string titles;
    for (auto& a : actions_) titles += (titles.empty() ? "" : ", ") + a->title;
    return "<CompatAlertController: " + std::string(address) + ", title:" + title_ + ", actions:(" + titles + ")>";
}

// Convenience.

std::shared_ptr<CompatAlertAction> CompatAlertController::actionWithTitle(const std::string& title,
                                                                          CompatAlertAction::Handler handler) {
    return std::make_shared<CompatAlertAction>(title, CompatAlertAction::Default, std::move(handler));
}

std::shared_ptr<CompatAlertController> CompatAlertController::alertWithTitle(const std::string& title,
                                                                             const std::string& message) {
    return alertControllerWithTitle(title, message, Alert);
}

std::shared_ptr<CompatAlertController> CompatAlertController::actionSheetWithTitle(const std::string& title) {
    return alertControllerWithTitle(title, "", ActionSheet);
}

std::shared_ptr<CompatAlertController> CompatAlertController::presentDismissableAlertWithTitle(
    const std::string& title, const std::string& message, std::shared_ptr<ViewController> controller) {
    auto alert = alertWithTitle(title, message);
    alert->addAction(CompatAlertAction::actionWithTitle(Bundle::main().localizedString("Dismiss", ""),
                                                        CompatAlertAction::Cancel, nullptr));
    // The alert is returned even when showWithSender gave up, so a result that is not null does
    // not prove that it is on screen.
    alert->showWithSender(nullptr, std::move(controller), true);
    return alert;
}

std::shared_ptr<CompatAlertController> CompatAlertController::presentDismissableAlertWithTitle(
    const std::string& title, const Error& error, std::shared_ptr<ViewController> controller) {
    std::string message = error.description;
    // A failure reason is added in brackets when there is one: "Save failed" with the reason "Disk
    // full" becomes "Save failed (Disk full)". A missing or empty reason leaves the description
    // alone.
    auto reason = error.userInfo.find("NSLocalizedFailureReason");
    if (reason != error.userInfo.end() && !reason->second.empty())
        message = error.description + " (" + reason->second + ")";
    return presentDismissableAlertWithTitle(title, message, std::move(controller));
}

void CompatAlertController::addCancelActionWithHandler(CompatAlertAction::Handler handler) {
    addAction(CompatAlertAction::actionWithTitle(Bundle::main().localizedString("Cancel", ""),
                                                 CompatAlertAction::Cancel, std::move(handler)));
}

}  // namespace pos
