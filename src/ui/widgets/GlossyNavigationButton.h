#pragma once
// A glossy navigation-bar button whose outline ends in an arrow point on one side.
#include "ui/widgets/GlossyButton.h"

namespace pos {

class GlossyNavigationButton : public GlossyButton {
public:
    using GlossyButton::GlossyButton;

    bool leftArrow = false;
    bool isLeftArrow() const { return leftArrow; }

    platform::BezierPath pathForButton(double inset) const override;
    // The content rectangle less the arrow's part of the width on the arrow side.
    platform::Rect titleRectForContentRect(const platform::Rect& content) const;
    void layoutSubviews() override;
    std::string className() const override { return "GlossyNavigationButton"; }
};

}  // namespace pos
