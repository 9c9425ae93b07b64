#pragma once
// A glossy button shaped as a star-edged badge.
#include "ui/widgets/GlossyButton.h"

namespace pos {

class GlossyBadgeButton : public GlossyButton {
public:
    using GlossyButton::GlossyButton;

    int numberOfEdges = 24;
    double innerRadiusRatio = 0.75;

    // Outer and inner points alternating around the centre; no edges give an empty path.
    platform::BezierPath pathForButton(double inset) const override;
    std::string className() const override { return "GlossyBadgeButton"; }
};

}  // namespace pos
