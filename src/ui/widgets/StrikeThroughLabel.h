#pragma once
// A label that can draw a one-point line through the middle of its text, as wide as the
// text on one line.
#include "platform/ui/Label.h"

namespace pos {

class StrikeThroughLabel : public platform::Label {
public:
    explicit StrikeThroughLabel(const platform::Rect& frame = platform::Rect()) : Label(frame) {}

    bool strikeThroughEnabled() const { return strikeThroughEnabled_; }
    // Stores the flag and sets the text again, so that the label draws itself anew.
    void setStrikeThroughEnabled(bool enabled);

    void drawTextInRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "StrikeThroughLabel"; }

private:
    bool strikeThroughEnabled_ = false;
};

}  // namespace pos
