/*
 * Holds the state that drawRect reads: the fraction, the two tints and the choice of shape. The
 * fields are private, and each setter asks for a redraw as well as storing, so the picture follows
 * the state.
 */
#pragma once
// Determinate progress drawn as a pie or, when annular, as a ring, from the top clockwise.
#include "platform/ui/View.h"

namespace pos {

class RoundProgressView : public platform::View {
public:
    // A 37 x 37 view by default.
    explicit RoundProgressView(const platform::Rect& frame = platform::Rect(0, 0, 37, 37));

    float progress() const { return progress_; }
    void setProgress(float progress);
    platform::Color progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(const platform::Color& c);
    platform::Color backgroundTintColor() const { return backgroundTintColor_; }
    void setBackgroundTintColor(const platform::Color& c);
    bool isAnnular() const { return annular_; }
    void setAnnular(bool annular);

    // Draws the whole shape each time; the rect passed in is not used to limit the work.
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "RoundProgressView"; }

private:
    void drawRing(platform::GraphicsContext& context, double endAngle);
    void drawPie(platform::GraphicsContext& context, double endAngle);

    // A fraction of a full turn, not a percentage.
    float progress_ = 0;
    platform::Color progressTintColor_ = platform::Color::white(1, 1);
    // White at one tenth opacity, so the unfinished part stays faint beside the progress tint.
    platform::Color backgroundTintColor_ = platform::Color::white(1, 0.1);
    bool annular_ = false;
};

}  // namespace pos
