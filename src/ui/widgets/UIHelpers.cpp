#include "ui/widgets/UIHelpers.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

namespace pos {

using namespace platform;

std::shared_ptr<Window> UIHelpers::showAlertWithTitle(const std::string& title,
                                                      const std::optional<std::string>& message,
                                                      const std::string& buttonTitle) {
    auto alert = AlertController::create(title, message.value_or(""), AlertControllerStyle::Alert);
    // The button's handler owns the window until it is tapped; the window then stays over the
    // screen until the alert has faded, and goes by itself.
    auto holder = std::make_shared<std::shared_ptr<Window>>();
    alert->addAction(AlertAction::withTitle(buttonTitle, AlertActionStyle::Cancel,
                                            [holder](AlertAction&) { *holder = nullptr; }));
    *holder = AlertController::presentInOwnWindow(alert);
    return *holder;
}

std::shared_ptr<Window> UIHelpers::showAlertWithTitle(const std::string& title) {
    return showAlertWithTitle(title, std::nullopt, Bundle::main().localizedString("OK", ""));
}

std::shared_ptr<Window> UIHelpers::showAlertWithTitle(const std::string& title, const std::string& message) {
    return showAlertWithTitle(title, std::optional<std::string>(message), Bundle::main().localizedString("OK", ""));
}

}  // namespace pos
