#pragma once
// A text field that shows its own background and text colours while it is being edited and
// brings back the colours set before when editing ends.
#include <optional>
#include <string>

#include "platform/ui/TextField.h"

namespace pos {

class FocusColorTextField : public platform::TextField {
public:
    explicit FocusColorTextField(const platform::Rect& frame = platform::Rect());

    platform::Color focusedBackgroundColor = platform::Color::yellowColor().withAlpha(0.3);
    // None keeps the text colour while editing.
    std::optional<platform::Color> focusedTextColor;

    // Set the colours through these so that they are the ones restored after editing.
    void setBackgroundColor(const platform::Color& color) override;
    void setTextColor(const platform::Color& color);

    void textFieldEditingDidBegin();
    void textFieldEditingDidEnd();
    std::string className() const override { return "FocusColorTextField"; }

private:
    void addEvent();

    platform::Color currentBackgroundColor;
    platform::Color currentTextColor;
    bool isChangingBackgroundColorInternal = false;
};

}  // namespace pos
