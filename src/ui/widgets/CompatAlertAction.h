#pragma once
// One button of a compatible alert: a title, a style and a handler that runs at most once.
#include <functional>
#include <memory>
#include <string>

namespace pos {

class CompatAlertController;

class CompatAlertAction {
public:
    enum Style { Default = 0, Cancel = 1, Destructive = 2 };
    using Handler = std::function<void(CompatAlertAction&)>;

    static std::shared_ptr<CompatAlertAction> actionWithTitle(const std::string& title, int style, Handler handler);
    static std::shared_ptr<CompatAlertAction> actionWithTitle(const std::string& title, Handler handler) {
        return actionWithTitle(title, Default, std::move(handler));
    }
    CompatAlertAction(std::string title, int style, Handler handler)
        : title(std::move(title)), style(style), handler(std::move(handler)) {}

    // Runs the handler with this action, if there is one, and then forgets it.
    void performAction();

    std::string title;
    int style = Default;
    Handler handler;
    std::weak_ptr<CompatAlertController> alertController;
};

}  // namespace pos
