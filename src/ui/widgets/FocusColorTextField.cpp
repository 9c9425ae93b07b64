/*
 * Ties the field's own begin and end editing events to the colour switch and restore inherited
 * from FocusColorEditing.
 */
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

namespace pos {

FocusColorTextField::FocusColorTextField(const Rect& frame) : FocusColorEditing<TextField>(frame) { addEvent(); }

void FocusColorTextField::addEvent() {
    addTarget(
        this, [this](Control&) { textFieldEditingDidBegin(); }, EditingDidBegin);
    addTarget(
        this, [this](Control&) { textFieldEditingDidEnd(); }, EditingDidEnd);
}

}  // namespace pos
