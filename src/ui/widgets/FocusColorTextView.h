#pragma once
// A text view that shows its own background and text colours while it is being edited and
// brings back the colours set before when editing ends.
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextView.h"

namespace pos {

class FocusColorTextView : public platform::TextView {
public:
    explicit FocusColorTextView(const platform::Rect& frame = platform::Rect());
    ~FocusColorTextView() override;

    platform::Color focusedBackgroundColor = platform::Color::yellowColor().withAlpha(0.3);
    // None keeps the text colour while editing.
    std::optional<platform::Color> focusedTextColor;

    // Set the colours through these so that they are the ones restored after editing.
    void setBackgroundColor(const platform::Color& color) override;
    void setTextColor(const platform::Color& color);

    void textFieldEditingDidBegin();
    void textFieldEditingDidEnd();
    std::string className() const override { return "FocusColorTextView"; }

private:
    // Listens to this view's own editing notifications only, until the view goes away.
    void addEvent();

    platform::Color currentBackgroundColor;
    platform::Color currentTextColor;
    bool isChangingBackgroundColorInternal = false;
    platform::NotificationCenter::Token beginToken_ = 0;
    platform::NotificationCenter::Token endToken_ = 0;
};

}  // namespace pos
