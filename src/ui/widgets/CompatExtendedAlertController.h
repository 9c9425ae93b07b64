#pragma once
// The system alert controller with blocks run as its view goes away, and a strong link to
// the compatible controller that shows it, kept while the alert is up.
#include <functional>
#include <memory>

#include "platform/ui/AlertController.h"

namespace pos {

class CompatAlertController;

class CompatExtendedAlertController : public platform::AlertController {
public:
    using platform::AlertController::AlertController;

    std::function<void()> viewWillDisappearBlock;
    std::function<void()> viewDidDisappearBlock;
    // Set when presented; let go once the view has disappeared.
    std::shared_ptr<CompatAlertController> owner;

    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};

}  // namespace pos
