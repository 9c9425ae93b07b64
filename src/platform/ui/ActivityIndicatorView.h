#pragma once
// The spinning busy indicator: twelve spokes that turn while animating (and on screen: off
// screen its timer rests), hidden when stopped unless told otherwise.
#include <memory>

#include "platform/ui/View.h"

namespace platform {

class Timer;

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle style);
    Color color;
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    int step() const { return step_; }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "ActivityIndicatorView"; }
    void onScreenDidChange() override;

private:
    // Runs the spokes' timer while animating on screen, and only then.
    void followScreen();

    ActivityIndicatorViewStyle style_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int step_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform
