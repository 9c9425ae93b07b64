#pragma once
// The root controller of a picker sheet's window: it hosts one sheet and presents it when the
// sheet is handed over or when its view appears.
#include <memory>

#include "platform/ui/ViewController.h"

namespace pos {

class PickerActionSheet;

class PickerActionSheetVC : public platform::ViewController {
public:
    const std::shared_ptr<PickerActionSheet>& actionSheet() const { return actionSheet_; }
    // A different sheet replaces the current one, which falls away first when presented.
    void setActionSheet(const std::shared_ptr<PickerActionSheet>& sheet);
    void presentActionSheetAnimated(bool animated);

    void viewWillAppear(bool animated) override;
    bool prefersStatusBarHidden() override;
    std::string className() const override { return "PickerActionSheetVC"; }

private:
    std::shared_ptr<PickerActionSheet> actionSheet_;
};

}  // namespace pos
