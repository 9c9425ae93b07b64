/*
 * Declares the alert wrapper that screens build, fill and show. Actions, text fields and dismiss
 * blocks are added first, then showWithSender presents the wrapped system controller, and the
 * blocks run as that controller's view goes away. The dismiss blocks receive the action whose
 * button was pressed, or null if there was none. Each object carries its own shown flag, which
 * feeds a count shared by all alerts.
 */
#pragma once
// One way for screens to show an alert or action sheet whose buttons run blocks, with
// will-dismiss and did-dismiss callbacks that run once, over the system alert controller.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatExtendedAlertController.h"

namespace pos {

// Objects must be owned by a shared_ptr before actions are added or the alert is shown, since both
// steps take shared or weak links to this object. The factory methods see to that; a stack object
// would make showWithSender throw.
class CompatAlertController : public std::enable_shared_from_this<CompatAlertController> {
public:
    enum Style { ActionSheet = 0, Alert = 1 };
    using DismissBlock = std::function<void(CompatAlertAction*)>;

    static std::shared_ptr<CompatAlertController> alertControllerWithTitle(const std::string& title,
                                                                           const std::string& message,
                                                                           int preferredStyle);
    CompatAlertController(std::string title, std::string message, int preferredStyle);
    ~CompatAlertController();
    CompatAlertController(const CompatAlertController&) = delete;
    CompatAlertController& operator=(const CompatAlertController&) = delete;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    int preferredStyle() const { return preferredStyle_; }
    const std::vector<std::shared_ptr<CompatAlertAction>>& actions() const { return actions_; }
    // Read from the system controller on each call, so fields appear here once
    // addTextFieldWithConfigurationHandler has added them.
    std::vector<std::shared_ptr<platform::TextField>> textFields() const;
    // The first text field, or null when the alert has none.
    std::shared_ptr<platform::TextField> textField() const;
    const std::shared_ptr<CompatExtendedAlertController>& alertController() const { return alertController_; }
    // Null until a button has been pressed.
    std::shared_ptr<CompatAlertAction> executedAlertAction() const { return executedAlertAction_.lock(); }
    std::shared_ptr<platform::ViewController> presentedObject() const { return alertController_; }

    void addAction(const std::shared_ptr<CompatAlertAction>& action);
    void addTextFieldWithConfigurationHandler(std::function<void(platform::TextField&)> handler);
    // Shows the alert from the controller (for an alert with none: the key window's topmost
    // presented controller). The sender only places sheets on large screens; the completion
    // runs once the alert is up.
    void showWithSender(const platform::Rect* sender, std::shared_ptr<platform::ViewController> controller,
                        bool animated, std::function<void()> completion = nullptr);
    // Leaves the executed action untouched, so dismiss blocks get null if no button was pressed
    // before.
    void dismissAnimated(bool animated, std::function<void()> completion = nullptr);
    // Blocks run in the order they were added. One added after its list has run waits for another
    // disappearance.
    void addWillDismissBlock(DismissBlock block) { willDismissBlocks_.push_back(std::move(block)); }
    void addDidDismissBlock(DismissBlock block) { didDismissBlocks_.push_back(std::move(block)); }

    // Looks at whether this alert's view is in a window, while hasVisibleAlertController reads the
    // shared count; the two can differ while the view is disappearing.
    bool isVisible() const;
    static bool hasVisibleAlertController();
    std::string description() const;

    // Convenience.
    static std::shared_ptr<CompatAlertAction> actionWithTitle(const std::string& title,
                                                              CompatAlertAction::Handler handler);
    static std::shared_ptr<CompatAlertController> alertWithTitle(const std::string& title, const std::string& message);
    static std::shared_ptr<CompatAlertController> actionSheetWithTitle(const std::string& title);
    static std::shared_ptr<CompatAlertController> presentDismissableAlertWithTitle(
        const std::string& title, const std::string& message, std::shared_ptr<platform::ViewController> controller);
    static std::shared_ptr<CompatAlertController> presentDismissableAlertWithTitle(
        const std::string& title, const platform::Error& error, std::shared_ptr<platform::ViewController> controller);
    void addCancelActionWithHandler(CompatAlertAction::Handler handler);

    static platform::Logger& log();

private:
    // Changes the shared count when the flag really changes, so repeated calls are harmless to the
    // count.
    void setShowingAlert(bool showing);
    // Takes the list and clears it before running it, so each block runs once.
    static void performBlocks(std::vector<DismissBlock>& list, CompatAlertAction* action);

    std::string title_, message_;
    int preferredStyle_;
    std::vector<std::shared_ptr<CompatAlertAction>> actions_;
    std::vector<DismissBlock> willDismissBlocks_, didDismissBlocks_;
    // Created in the constructor and kept for life, so methods use it without a null check.
    std::shared_ptr<CompatExtendedAlertController> alertController_;
    // Weak because actions_ already keeps the action alive.
    std::weak_ptr<CompatAlertAction> executedAlertAction_;
    bool isShowingAlert_ = false;
};

}  // namespace pos
