#pragma once
// The phone's sheet of a picker: a transparent, screen-tall view in a window of its own at
// alert level; its content (the picker panel) rises from below the bottom edge while the
// rest of the screen is veiled, and falls away again when dismissed.
#include <functional>
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pos {

class PickerActionSheetVC;

class PickerActionSheet : public platform::View {
public:
    static constexpr double kSlideDuration = 0.25;
    static constexpr double kVeilAlpha = 0.5;

    static std::shared_ptr<PickerActionSheet> initWithView(const std::shared_ptr<platform::View>& view);
    explicit PickerActionSheet(const std::shared_ptr<platform::View>& view);

    // The sheet's own window, made on first use.
    std::shared_ptr<platform::Window> sheetWindow();
    std::shared_ptr<PickerActionSheetVC> actionSheetContainer();
    void showInContainerView();
    void showFromBarButtonItem() { showInContainerView(); }
    void configureFrameForBounds(const platform::Rect& bounds);
    void showInContainerViewAnimated(bool animated);
    void dismissWithClickedButtonIndex(int index, bool animated);
    void destroyWindow();

    const std::shared_ptr<platform::View>& view() const { return view_; }
    const std::shared_ptr<platform::View>& bgView() const { return bgView_; }
    bool presented() const { return presented_; }
    // Runs once the sheet has fallen away and its window is gone.
    std::function<void()> onDismissed;

    std::string className() const override { return "PickerActionSheet"; }

private:
    void finishDismissal();

    std::shared_ptr<platform::View> view_;
    std::shared_ptr<platform::View> bgView_;
    std::shared_ptr<platform::Window> window_;
    bool presented_ = false;
};

}  // namespace pos
