/*
 * Builds a check box from a picture and a label, and turns a touch released on it into a state
 * change. The pressed look lives in the alpha of the whole view, the disabled look in the alpha of
 * the picture, so the two do not overwrite each other. A release goes through releasedOnBox to
 * toggle, which flips the state, swaps the picture and then tells one listener. setChecked shares
 * the picture update but skips the listener.
 */
#include "ui/widgets/CheckBoxView.h"

#include <array>

using namespace platform;

namespace pos {

namespace {

constexpr std::array<const char*, 5> kStylePrefixes{"cb_box_", "cb_dark_", "cb_glossy_", "cb_green_", "cb_mono_"};
constexpr double kLabelX = 32;
constexpr double kDisabledAlpha = 0.6;
constexpr double kPressedAlpha = 0.8;

Rect withHeight(Rect frame, double height) {
    frame.size.height = height;
    return frame;
}

}  // namespace

CheckBoxView::CheckBoxView(const Rect& frame, int style, bool checked)
    : View(withHeight(frame, kHeight)), style_(style), checked_(checked) {
    setUserInteractionEnabled(true);
    setBackgroundColor(Color::clearColor());

    // The label takes what is left of the width after the picture: a frame 200 wide gives a label
    // 168 wide starting at x 32.
    textLabel_ = std::make_shared<Label>(Rect(kLabelX, 7, frame.width() - kLabelX, 20));
    textLabel_->setTextAlignment(TextAlignment::Left);
    textLabel_->setBackgroundColor(Color::clearColor());
    textLabel_->setFont(Font::named("Helvetica-Bold", 15));
    textLabel_->setTextColor(Color::white(0.1796875));
    textLabel_->setAutoresizingMask(FlexibleWidth);
    textLabel_->shadowColor = Color::whiteColor();
    textLabel_->shadowOffset = Size{0, 1};
    addSubview(textLabel_);

    auto image = checkBoxImageForStyle(style_, checked_);
    checkBoxImageView_ = std::make_shared<ImageView>(image);
    checkBoxImageView_->setFrame(imageViewFrameForCheckBoxImage(image));
    addSubview(checkBoxImageView_);
}

void CheckBoxView::setChecked(bool checked) {
    checked_ = checked;
    updateCheckBoxImage();
}

void CheckBoxView::setEnabled(bool enabled) {
    textLabel_->enabled = enabled;
    enabled_ = enabled;
    checkBoxImageView_->setAlpha(enabled ? 1.0 : kDisabledAlpha);
}

void CheckBoxView::setText(const std::string& text) { textLabel_->setText(text); }

void CheckBoxView::setStateChangedTarget(std::weak_ptr<void> target, StateChanged selector) {
    delegate_ = std::move(target);
    stateChangedSelector_ = std::move(selector);
}

std::string CheckBoxView::imageNameForStyle(int style, bool checked) {
    // A style outside 0 to 4 gives an empty name, which checkBoxImageForStyle turns into a null
    // image without a lookup.
    if (style < 0 || style >= static_cast<int>(kStylePrefixes.size())) return "";
    return std::string(kStylePrefixes[style]) + (checked ? "on" : "off");
}

std::shared_ptr<Image> CheckBoxView::checkBoxImageForStyle(int style, bool checked) {
    std::string name = imageNameForStyle(style, checked);
    return name.empty() ? nullptr : Image::named(name);
}

Rect CheckBoxView::imageViewFrameForCheckBoxImage(const std::shared_ptr<Image>& image) {
    // Centres the picture vertically: one 26 high lands at y 5 in the 36-high box. A null image
    // gives an empty frame at y 18.
    Size size = image ? image->size() : Size{0, 0};
    return Rect(5, (kHeight - size.height) / 2, size.width, size.height);
}

void CheckBoxView::updateCheckBoxImage() { checkBoxImageView_->setImage(checkBoxImageForStyle(style_, checked_)); }

void CheckBoxView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (enabled_) setAlpha(kPressedAlpha);
    View::touchesBegan(touches, event);
}

void CheckBoxView::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (enabled_) setAlpha(1.0);
    View::touchesCancelled(touches, event);
}

void CheckBoxView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (enabled_) {
        setAlpha(1.0);
        if (releasedOnBox(touches)) toggle();
    }
    View::touchesEnded(touches, event);
}

// The box answers a little beyond its left and top edges, where a thumb tends to land.
bool CheckBoxView::releasedOnBox(const TouchSet& touches) const {
    if (!superview() || touches.empty()) return false;
    Rect f = frame();
    // The right and bottom edges stay put because the size grows by as much as the origin moves: a
    // frame at (100, 50) sized 200 x 36 becomes (95, 40) sized 205 x 46, still ending at 300 and
    // 86.
    Rect widened(f.minX() - 5, f.minY() - 10, f.width() + 5, f.height() + 10);
    return widened.contains(touches.front()->locationInView(superview()));
}

void CheckBoxView::toggle() {
    checked_ = !checked_;
    updateCheckBoxImage();
    // State and picture are already new when a listener runs. One listener at most is told; a
    // target that has died counts as absent, so the block then gets its turn.
    if (!delegate_.expired() && stateChangedSelector_) {
        stateChangedSelector_(*this);
    } else if (stateChangedBlock) {
        stateChangedBlock(*this);
    }
}

}  // namespace pos
