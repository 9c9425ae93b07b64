/*
 * Passes each disappearance to the system controller first, then runs the matching block.
 */
#include "ui/widgets/CompatExtendedAlertController.h"

#include "ui/widgets/CompatAlertController.h"

namespace pos {

void CompatExtendedAlertController::viewWillDisappear(bool animated) {
    AlertController::viewWillDisappear(animated);
    if (viewWillDisappearBlock) viewWillDisappearBlock();
}

void CompatExtendedAlertController::viewDidDisappear(bool animated) {
    // Moving the owner out ends the ownership loop; both locals keep the pair alive until the
    // block has returned.
    auto keep = shared();
    auto lastOwner = std::move(owner);
    AlertController::viewDidDisappear(animated);
    if (viewDidDisappearBlock) viewDidDisappearBlock();
}

}  // namespace pos
