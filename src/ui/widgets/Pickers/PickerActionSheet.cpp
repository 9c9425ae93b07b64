/*
 * Slides a content view up from under the bottom edge of a private window and back down again.
 * showInContainerView makes the window visible and hands the sheet to the window's
 * PickerActionSheetVC, which calls back configureFrameForBounds and then
 * showInContainerViewAnimated. Dismissal reverses the move, after which finishDismissal destroys
 * the window, detaches the sheet and runs onDismissed. The controller reads presented_ to decide
 * whether a sheet still has to be presented or dismissed.
 */
#include "ui/widgets/Pickers/PickerActionSheet.h"

#include "platform/ui/Screen.h"
#include "ui/widgets/Pickers/PickerActionSheetVC.h"

namespace pos {

using namespace platform;

std::shared_ptr<PickerActionSheet> PickerActionSheet::initWithView(const std::shared_ptr<View>& view) {
    return std::make_shared<PickerActionSheet>(view);
}

PickerActionSheet::PickerActionSheet(const std::shared_ptr<View>& view) : View(Rect()), view_(view) {
    setBackgroundColor(Color::white(0, 0));
    bgView_ = std::make_shared<View>(Rect());
    bgView_->setBackgroundColor(Color::whiteColor());
    addSubview(bgView_);
    if (view_) addSubview(view_);
}

std::shared_ptr<Window> PickerActionSheet::sheetWindow() {
    if (!window_) {
        window_ = std::make_shared<Window>(Screen::main().bounds());
        window_->windowLevel = Window::levelAlert;
        window_->setBackgroundColor(Color::clearColor());
        window_->setRootViewController(std::make_shared<PickerActionSheetVC>());
    }
    return window_;
}

std::shared_ptr<PickerActionSheetVC> PickerActionSheet::actionSheetContainer() {
    return std::dynamic_pointer_cast<PickerActionSheetVC>(sheetWindow()->rootViewController());
}

void PickerActionSheet::showInContainerView() {
    auto window = sheetWindow();
    if (!window->isKeyWindow()) window->makeKeyAndVisible();
    window->setHidden(false);
    window->setLeaving(false);
    actionSheetContainer()->setActionSheet(std::static_pointer_cast<PickerActionSheet>(shared()));
}

void PickerActionSheet::configureFrameForBounds(const Rect& bounds) {
    const double contentHeight = view_ ? view_->frame().height() : 0;
    // The sheet is taller than the bounds by the content's height, and the content is parked in
    // that extra strip. For bounds 480 high and content 260 high the sheet is 740 high and the
    // content starts at 480, out of sight. Raising the sheet by 260 brings the content to 220 and
    // still leaves the whole bounds veiled.
    setFrame(Rect(bounds.origin.x, bounds.origin.y, bounds.width(), bounds.height() + contentHeight));
    if (!view_) return;
    Rect content = view_->bounds();
    view_->setFrame(Rect(content.origin.x, bounds.height(), content.width(), content.height()));
    view_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    bgView_->setFrame(view_->frame());
    bgView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

void PickerActionSheet::showInContainerViewAnimated(bool animated) {
    const double contentHeight = view_ ? view_->frame().height() : 0;
    auto rise = [this, contentHeight] {
        setCenter(Point{center().x, center().y - contentHeight});
        setBackgroundColor(Color::white(0, kVeilAlpha));
    };
    setLeaving(false);
    if (animated) {
        appearFor(kSlideDuration);
        View::animate(kSlideDuration, 0, CurveEaseIn, rise);
    } else {
        rise();
    }
    presented_ = true;
}

void PickerActionSheet::dismissWithClickedButtonIndex(int /*index*/, bool animated) {
    // Cleared before anything else: destroyWindow hands the controller a null sheet, and
    // setActionSheet would dismiss the old one again if it were still marked as presented.
    presented_ = false;
    const double contentHeight = view_ ? view_->frame().height() : 0;
    const double x = view_ ? view_->center().x : center().x;
    auto fall = [this, contentHeight, x] {
        setCenter(Point{x, center().y + contentHeight});
        setBackgroundColor(Color::white(0, 0));
    };
    if (!animated) {
        fall();
        finishDismissal();
        return;
    }
    // The sheet only slides away from here: its window covers the screen for touches until the
    // slide ends and takes none; a desktop key belongs to the screen under it.
    setLeaving(true);
    if (window_) window_->setLeaving(true);
    // The completion holds the sheet so that it outlives whoever let go of it meanwhile.
    auto self = std::static_pointer_cast<PickerActionSheet>(shared());
    View::animate(kSlideDuration, 0, CurveEaseIn, fall, [self](bool) { self->finishDismissal(); });
}

void PickerActionSheet::finishDismissal() {
    destroyWindow();
    removeFromSuperview();
    // The callback is moved out before it runs, so it fires once and can itself set a new
    // onDismissed.
    if (auto done = std::move(onDismissed)) {
        onDismissed = nullptr;
        done();
    }
}

void PickerActionSheet::destroyWindow() {
    if (!window_) return;
    // The sheet owns the window and the window's controller owns the sheet, so both links are cut
    // here. The local pointer keeps the window alive until the last call on it, while a nested
    // call finds window_ empty and returns.
    auto window = std::move(window_);
    window_ = nullptr;
    if (auto container = std::dynamic_pointer_cast<PickerActionSheetVC>(window->rootViewController()))
        container->setActionSheet(nullptr);
    window->setHidden(true);
    if (window->isKeyWindow()) window->resignFirstResponder();
    window->setRootViewController(nullptr);
}

}  // namespace pos
