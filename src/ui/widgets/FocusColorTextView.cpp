/*
 * Switches the colours on editing notifications and keeps both observer tokens so that the
 * destructor can end them.
 */
#include "ui/widgets/FocusColorTextView.h"

using namespace platform;

namespace pos {

FocusColorTextView::FocusColorTextView(const Rect& frame) : FocusColorEditing<TextView>(frame) { addEvent(); }

// The callbacks capture this, so both must go before the view does; a later notification would
// otherwise call into a destroyed object.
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

}  // namespace pos
