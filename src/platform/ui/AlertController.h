#pragma once
// The system alert and action sheet: a title, a message, text fields and action buttons,
// presented modally over the presenting screen. Tapping an action runs its handler and then
// dismisses the alert.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform {

class AlertController;
class Window;

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> withTitle(const std::string& title, AlertActionStyle style, Handler handler);
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title(std::move(title)), style(style), handler(std::move(handler)) {}
    std::string title;
    AlertActionStyle style;
    Handler handler;
    bool enabled = true;
};

class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> create(const std::string& title, const std::string& message,
                                                   AlertControllerStyle style);
    AlertController(std::string title, std::string message, AlertControllerStyle style);

    const std::string& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    void addTextField(std::function<void(TextField&)> configure);
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }
    // The action whose button ended the alert (null until one is tapped).
    std::shared_ptr<AlertAction> executedAction() const { return executed_; }
    // What a tap on the action's button does: the handler, then the dismissal.
    void triggerAction(const std::shared_ptr<AlertAction>& action);

    // Presents `alert` in a clear alert-level window of its own, made key and shown, above
    // whatever the app shows. The window stays over the screen until the alert's dismissal
    // ends, then hides itself; its owner may let it go once the alert is closing.
    static std::shared_ptr<Window> presentInOwnWindow(const std::shared_ptr<AlertController>& alert);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "AlertController"; }

private:
    std::string message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::shared_ptr<AlertAction> executed_;
    std::weak_ptr<Window> ownWindow_;  // the window presentInOwnWindow made for it
};

}  // namespace platform
