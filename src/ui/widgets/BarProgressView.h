/*
 * Progress and the three colours are the view's whole state, and drawRect reads them together with
 * the bounds.
 */
#pragma once
// Determinate progress drawn as a rounded bar filling from the left inside a capsule.
#include "platform/ui/View.h"

namespace pos {

class BarProgressView : public platform::View {
public:
    // A 120 x 20 view by default.
    explicit BarProgressView(const platform::Rect& frame = platform::Rect(0, 0, 120, 20));

    float progress() const { return progress_; }
    // The value is stored as given, without clamping: zero or less draws no filled part, and 1
    // fills the bar.
    void setProgress(float progress);
    platform::Color lineColor() const { return lineColor_; }
    void setLineColor(const platform::Color& c);
    platform::Color progressColor() const { return progressColor_; }
    void setProgressColor(const platform::Color& c);
    platform::Color progressRemainingColor() const { return progressRemainingColor_; }
    void setProgressRemainingColor(const platform::Color& c);

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "BarProgressView"; }

private:
    // Called last in drawRect, so the progress lies over the background and the outline.
    void fillProgress(platform::GraphicsContext& context);

    float progress_ = 0;
    platform::Color lineColor_ = platform::Color::whiteColor();
    platform::Color progressColor_ = platform::Color::whiteColor();
    // Clear by default, so the unfilled part shows what is behind the view until a colour is set.
    platform::Color progressRemainingColor_ = platform::Color::clearColor();
};

}  // namespace pos
