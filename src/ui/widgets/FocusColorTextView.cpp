#include "ui/widgets/FocusColorTextView.h"

using namespace platform;

namespace pos {

FocusColorTextView::FocusColorTextView(const Rect& frame) : TextView(frame) {
    currentBackgroundColor = backgroundColor();
    currentTextColor = textColor;
    addEvent();
}

FocusColorTextView::~FocusColorTextView() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(beginToken_);
    center.removeObserver(endToken_);
}

void FocusColorTextView::addEvent() {
    auto& center = NotificationCenter::defaultCenter();
    beginToken_ = center.addObserver(
        textDidBeginEditingNotification, nullptr, [this](const Notification&) { textFieldEditingDidBegin(); }, this);
    endToken_ = center.addObserver(
        textDidEndEditingNotification, nullptr, [this](const Notification&) { textFieldEditingDidEnd(); }, this);
}

void FocusColorTextView::setBackgroundColor(const Color& color) {
    TextView::setBackgroundColor(color);
    if (!isChangingBackgroundColorInternal) currentBackgroundColor = backgroundColor();
}

void FocusColorTextView::setTextColor(const Color& color) {
    textColor = color;
    setNeedsDisplay();
    if (!isChangingBackgroundColorInternal) currentTextColor = textColor;
}

void FocusColorTextView::textFieldEditingDidBegin() {
    currentBackgroundColor = backgroundColor();
    currentTextColor = textColor;
    isChangingBackgroundColorInternal = true;
    setBackgroundColor(focusedBackgroundColor);
    if (focusedTextColor) setTextColor(*focusedTextColor);
    isChangingBackgroundColorInternal = false;
}

void FocusColorTextView::textFieldEditingDidEnd() {
    isChangingBackgroundColorInternal = true;
    setBackgroundColor(currentBackgroundColor);
    setTextColor(currentTextColor);
    isChangingBackgroundColorInternal = false;
}

}  // namespace pos
