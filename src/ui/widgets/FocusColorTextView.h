#pragma once
// A text view that shows its own background and text colours while it is being edited and
// brings back the colours set before when editing ends.
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextView.h"
#include "ui/widgets/FocusColorEditing.h"

namespace pos {

class FocusColorTextView : public FocusColorEditing<platform::TextView> {
public:
    explicit FocusColorTextView(const platform::Rect& frame = platform::Rect());
    ~FocusColorTextView() override;

    std::string className() const override { return "FocusColorTextView"; }

private:
    // Listens to this view's own editing notifications only, until the view goes away.
    void addEvent();

    platform::NotificationCenter::Token beginToken_ = 0;
    platform::NotificationCenter::Token endToken_ = 0;
};

}  // namespace pos
