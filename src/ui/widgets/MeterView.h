#pragma once
// A gauge: a filled part and an unfilled part meeting at a hard edge that follows a progress
// from 0 to 1, inside an optional outline shape; the fill runs up, right or along any angle,
// and in gravity mode the angle follows the device's tilt.
#include <memory>
#include <optional>
#include <utility>

#include "platform/graphics/BezierPath.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/MotionManager.h"
#include "platform/ui/View.h"

namespace pos {

class MeterView : public platform::View {
public:
    enum MeterType { Vertical = 1, Horizontal = 2 };
    static constexpr double kProgressAnimationDuration = 0.5;
    static constexpr double kMotionInterval = 0.02;

    // The meter with its shape; gravity mode starts at once when asked for.
    static std::shared_ptr<MeterView> initWithFrame(const platform::Rect& frame,
                                                    const std::optional<platform::BezierPath>& shape = std::nullopt,
                                                    bool gravity = false);
    explicit MeterView(const platform::Rect& frame, const std::optional<platform::BezierPath>& shape = std::nullopt);
    ~MeterView() override;

    platform::GradientLayer& gradientLayer() const;

    void setShape(const std::optional<platform::BezierPath>& shape);
    // The outline's bounding box; the null rectangle without one.
    platform::Rect shapeBounds() const;

    int meterType() const { return meterType_; }
    void setMeterType(int type);
    void initialGradientOrientation();
    const platform::Color& trackTintColor() const { return trackTintColor_; }
    void setTrackTintColor(const platform::Color& color);
    const platform::Color& progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(const platform::Color& color);

    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    void add(double amount, bool animated = false) { setProgress(progress_ + amount, animated); }
    void minus(double amount, bool animated = false) { setProgress(progress_ - amount, animated); }

    double rescaledProgress(double progress) const;
    std::pair<double, double> gradientLocations(double progress) const;
    // The fill's direction in [0, π), from the gradient's points.
    double gradientOrientationAngle() const;
    void setGradientOrientationAngle(double angle);
    static std::pair<platform::Point, platform::Point> gradientPoints(double angle);
    // Where a line through the box's centre at the angle (y upward) leaves the box, start first.
    static std::pair<platform::Point, platform::Point> intersectionPointsOfLineOrientedBy(double angle,
                                                                                        const platform::Rect& box);
    double currentYaw() const;

    void startGravity();
    void stopGravity();
    bool isGravityActive() const { return motionDisplayLink != nullptr; }
    void motionRefresh();

    std::shared_ptr<platform::MotionManager> motionManager;
    std::shared_ptr<platform::DisplayLink> motionDisplayLink;
    float motionLastYaw = 0;

    void didMoveToWindow() override;
    std::string className() const override { return "MeterView"; }

    // The variance estimate of the tilt smoothing, shared by every meter.
    static float& tiltVariance();

private:
    void updateGradientColors();

    int meterType_ = 0;
    platform::Color trackTintColor_ = platform::Color::clearColor();
    platform::Color progressTintColor_ = platform::Color::clearColor();
    double progress_ = 0;
};

}  // namespace pos
