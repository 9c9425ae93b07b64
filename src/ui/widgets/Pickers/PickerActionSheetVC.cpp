/*
 * Holds one sheet and presents it as soon as both the sheet and a loaded view are there, whether
 * setActionSheet or viewWillAppear comes last.
 */
#include "ui/widgets/Pickers/PickerActionSheetVC.h"

#include "platform/ui/Application.h"
#include "ui/widgets/Pickers/PickerActionSheet.h"

namespace pos {

using namespace platform;

void PickerActionSheetVC::setActionSheet(const std::shared_ptr<PickerActionSheet>& sheet) {
    if (sheet == actionSheet_) return;
    if (actionSheet_ && actionSheet_->presented()) actionSheet_->dismissWithClickedButtonIndex(0, true);
    actionSheet_ = sheet;
    presentActionSheetAnimated(true);
}

void PickerActionSheetVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    presentActionSheetAnimated(true);
}

void PickerActionSheetVC::presentActionSheetAnimated(bool animated) {
    // Both entry points can reach this with the same sheet; presented() stops the second one.
    if (!actionSheet_ || !isViewLoaded() || actionSheet_->presented()) return;
    // The frame must be set before the slide, which moves the sheet relative to where it stands.
    actionSheet_->configureFrameForBounds(view()->bounds());
    actionSheet_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(actionSheet_);
    actionSheet_->showInContainerViewAnimated(animated);
}

bool PickerActionSheetVC::prefersStatusBarHidden() {
    return Application::shared().statusBarHidden;
}

}  // namespace pos
