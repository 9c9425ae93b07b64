#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

namespace pos {

FocusColorTextField::FocusColorTextField(const Rect& frame) : TextField(frame) {
    currentBackgroundColor = backgroundColor();
    currentTextColor = textColor;
    addEvent();
}

void FocusColorTextField::addEvent() {
    addTarget(
        this, [this](Control&) { textFieldEditingDidBegin(); }, EditingDidBegin);
    addTarget(
        this, [this](Control&) { textFieldEditingDidEnd(); }, EditingDidEnd);
}

void FocusColorTextField::setBackgroundColor(const Color& color) {
    TextField::setBackgroundColor(color);
    if (!isChangingBackgroundColorInternal) currentBackgroundColor = backgroundColor();
}

void FocusColorTextField::setTextColor(const Color& color) {
    textColor = color;
    setNeedsDisplay();
    if (!isChangingBackgroundColorInternal) currentTextColor = textColor;
}

void FocusColorTextField::textFieldEditingDidBegin() {
    currentBackgroundColor = backgroundColor();
    currentTextColor = textColor;
    isChangingBackgroundColorInternal = true;
    setBackgroundColor(focusedBackgroundColor);
    if (focusedTextColor) setTextColor(*focusedTextColor);
    isChangingBackgroundColorInternal = false;
}

void FocusColorTextField::textFieldEditingDidEnd() {
    isChangingBackgroundColorInternal = true;
    setBackgroundColor(currentBackgroundColor);
    setTextColor(currentTextColor);
    isChangingBackgroundColorInternal = false;
}

}  // namespace pos
