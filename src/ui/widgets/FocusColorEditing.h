#pragma once
// The colour bookkeeping of the focus-colour text field and text view: their own background
// and text colours while editing, and back to the colours set before when editing ends.
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace pos {

template <class Base>
class FocusColorEditing : public Base {
public:
    explicit FocusColorEditing(const platform::Rect& frame) : Base(frame) {
        currentBackgroundColor_ = this->backgroundColor();
        currentTextColor_ = this->textColor;
    }

    platform::Color focusedBackgroundColor = platform::Color::yellowColor().withAlpha(0.3);
    // None keeps the text colour while editing.
    std::optional<platform::Color> focusedTextColor;

    // Set the colours through these so that they are the ones restored after editing.
    void setBackgroundColor(const platform::Color& color) override {
        Base::setBackgroundColor(color);
        if (!changingForEditing_) currentBackgroundColor_ = this->backgroundColor();
    }
    void setTextColor(const platform::Color& color) {
        this->textColor = color;
        this->setNeedsDisplay();
        if (!changingForEditing_) currentTextColor_ = this->textColor;
    }

    void textFieldEditingDidBegin() {
        currentBackgroundColor_ = this->backgroundColor();
        currentTextColor_ = this->textColor;
        changingForEditing_ = true;
        setBackgroundColor(focusedBackgroundColor);
        if (focusedTextColor) setTextColor(*focusedTextColor);
        changingForEditing_ = false;
    }
    void textFieldEditingDidEnd() {
        changingForEditing_ = true;
        setBackgroundColor(currentBackgroundColor_);
        setTextColor(currentTextColor_);
        changingForEditing_ = false;
    }

private:
    platform::Color currentBackgroundColor_;
    platform::Color currentTextColor_;
    bool changingForEditing_ = false;
};

}  // namespace pos
