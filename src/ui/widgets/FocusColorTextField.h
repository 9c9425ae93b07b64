#pragma once
// A text field that shows its own background and text colours while it is being edited and
// brings back the colours set before when editing ends.
#include <string>

#include "platform/ui/TextField.h"
#include "ui/widgets/FocusColorEditing.h"

namespace pos {

class FocusColorTextField : public FocusColorEditing<platform::TextField> {
public:
    explicit FocusColorTextField(const platform::Rect& frame = platform::Rect());

    std::string className() const override { return "FocusColorTextField"; }

private:
    void addEvent();
};

}  // namespace pos
