/*
 * Draws a level meter as a gradient whose two colour stops share one position, which makes a sharp
 * edge between the progress and track colours. Progress sets where the edge lies, the gradient's
 * start and end points set which way the fill runs, and an optional shape layer masks the result.
 * Progress is measured along the shape's box and converted to the whole layer. With gravity on, a
 * display link reads the device's attitude on each tick, smooths it and turns the gradient;
 * stopping restores the direction of the meter's type.
 */
#include "ui/widgets/MeterView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"

namespace pos {

using namespace platform;

namespace {

constexpr double kMeterPi = 3.14159265358979323846;
constexpr double kLineTolerance = 1e-6;
constexpr float kTiltNoise = 0.1f;

}  // namespace

// A single value shared by all meters, so the filter's state carries over from one meter, or one
// gravity session, to the next.
float& MeterView::tiltVariance() {
    static float variance = 0.1f;
    return variance;
}

std::shared_ptr<MeterView> MeterView::initWithFrame(const Rect& frame, const std::optional<BezierPath>& shape,
                                                    bool gravity) {
    auto meter = std::make_shared<MeterView>(frame, shape);
    // Gravity starts after construction because startGravity needs a shared pointer to the meter.
    if (gravity) meter->startGravity();
    return meter;
}

MeterView::MeterView(const Rect& frame, const std::optional<BezierPath>& shape)
    : View(frame, std::make_shared<GradientLayer>()) {
    setBackgroundColor(Color::clearColor());
    setTrackTintColor(Color::rgb(0, 1, 0));
    setProgressTintColor(Color::rgb(0, 0, 1));
    setMeterType(Vertical);
    gradientLayer().locations = {0.0, 0.0};
    setProgress(0);
    setShape(shape);
}

MeterView::~MeterView() {
    // Takes the link off the run loop, which would otherwise go on ticking after the meter is
    // gone.
    if (motionDisplayLink) motionDisplayLink->invalidate();
}

GradientLayer& MeterView::gradientLayer() const { return static_cast<GradientLayer&>(*layer()); }

void MeterView::didMoveToWindow() {
    View::didMoveToWindow();
    gradientLayer().contentsScale = Screen::main().scale();
}

void MeterView::setShape(const std::optional<BezierPath>& shape) {
    if (!shape) {
        gradientLayer().setMask(nullptr);
        return;
    }
    auto mask = std::make_shared<ShapeLayer>();
    // The toolkit's layers draw inside their bounds: the mask covers the whole meter.
    mask->setFrame(bounds());
    mask->path = *shape;
    gradientLayer().setMask(mask);
}

Rect MeterView::shapeBounds() const {
    auto mask = std::dynamic_pointer_cast<ShapeLayer>(gradientLayer().mask());
    // The null rectangle tells rescaledProgress that there is no shape to measure against.
    if (!mask || !mask->path) return Rect::null();
    return mask->path->bounds();
}

void MeterView::setMeterType(int type) {
    if (type == meterType_) return;
    meterType_ = type;
    initialGradientOrientation();
}

void MeterView::initialGradientOrientation() {
    // Horizontal fills from left to right and vertical from the bottom up. Any other type leaves
    // the current direction alone.
    if (meterType_ == Horizontal) setGradientOrientationAngle(0);
    else if (meterType_ == Vertical) setGradientOrientationAngle(kMeterPi / 2);
}

void MeterView::setTrackTintColor(const Color& color) {
    if (color == trackTintColor_) return;
    trackTintColor_ = color;
    updateGradientColors();
}

void MeterView::setProgressTintColor(const Color& color) {
    if (color == progressTintColor_) return;
    progressTintColor_ = color;
    updateGradientColors();
}

void MeterView::updateGradientColors() {
    // The progress colour comes first, as it fills the side of the edge where the gradient starts.
    gradientLayer().colors = {progressTintColor_, trackTintColor_};
    gradientLayer().setNeedsDisplay();
}

double MeterView::rescaledProgress(double p) const {
    p = std::clamp(p, 0.0, 1.0);
    const Rect box = shapeBounds();
    if (box.isEmpty()) return p;
    const Point s = gradientLayer().startPoint, e = gradientLayer().endPoint;
    // The length of the gradient line across the shape's box, in points; p then gives the distance
    // filled along it.
    const double length = std::hypot(box.width() * s.x - box.width() * e.x, box.height() * s.y - box.height() * e.y);
    const double d = p * length;
    const double a = gradientOrientationAngle();
    const Rect view = bounds();
    // The main direction decides which side of the view the gap before the shape is measured from.
    // For a vertical meter 200 high with a shape from y 20 to 120, half progress gives (50 + 200 -
    // 120) / 200 = 0.65, which is y 70, the middle of the shape.
    if (a > 7 * kMeterPi / 4 || a <= kMeterPi / 4) return (d + box.minX()) / view.width();
    if (a <= 3 * kMeterPi / 4) return (d + view.height() - box.maxY()) / view.height();
    if (a <= 5 * kMeterPi / 4) return (d + view.width() - box.maxX()) / view.width();
    return (d + box.minY()) / view.height();
}

std::pair<double, double> MeterView::gradientLocations(double p) const {
    const double r = static_cast<float>(rescaledProgress(p));
    return {r, r};
}

double MeterView::gradientOrientationAngle() const {
    const Point s = gradientLayer().startPoint, e = gradientLayer().endPoint;
    const double dx = s.x - e.x;
    // A vertical line has no finite slope, so it is answered before the division.
    if (dx == 0) return kMeterPi / 2;
    double a = std::atan(static_cast<float>(((1 - s.y) - (1 - e.y)) / dx));
    // The arctangent cannot tell a line from its reverse, so the result is folded into 0 up to pi.
    // A start of (1, 1) and an end of (0, 0) give -pi/4, returned as 3 pi/4.
    if (a < 0) a += kMeterPi;
    return a;
}

void MeterView::setGradientOrientationAngle(double angle) {
    auto [start, end] = gradientPoints(angle);
    gradientLayer().startPoint = start;
    gradientLayer().endPoint = end;
    gradientLayer().setNeedsDisplay();
}

std::pair<Point, Point> MeterView::gradientPoints(double angle) {
    const double reduced = std::fmod(static_cast<float>(angle), static_cast<float>(2 * kMeterPi));
    auto [a, b] = intersectionPointsOfLineOrientedBy(reduced, Rect(0, 0, 1, 1));
    // The intersections are found with y pointing up, while the layer's y points down, hence the
    // flip. An angle of pi/2 starts at (0.5, 1) and ends at (0.5, 0).
    return {Point{a.x, 1 - a.y}, Point{b.x, 1 - b.y}};
}

std::pair<Point, Point> MeterView::intersectionPointsOfLineOrientedBy(double a, const Rect& box) {
    const double midX = box.midX(), midY = box.midY();
    // The axis directions are handled first because the general case divides by the cosine and by
    // the slope. The tolerance absorbs the rounding of angles that have passed through float.
    if (std::fabs(a - kMeterPi / 2) < kLineTolerance) return {{midX, box.minY()}, {midX, box.maxY()}};
    if (std::fabs(a - 3 * kMeterPi / 2) < kLineTolerance) return {{midX, box.maxY()}, {midX, box.minY()}};
    if (std::fabs(a) < kLineTolerance) return {{box.minX(), midY}, {box.maxX(), midY}};
    if (std::fabs(std::fabs(a) - kMeterPi) < kLineTolerance) return {{box.maxX(), midY}, {box.minX(), midY}};
    const float sine = std::sin(static_cast<float>(a)), cosine = std::cos(static_cast<float>(a));
    const double m = sine / cosine;
    const double hw = box.width() / 2, hh = box.height() / 2;
    const double x0 = cosine < 0 ? hw : -hw, y0 = sine < 0 ? hh : -hh;
    const double x1 = -x0, y1 = -y0;
    // Each end is where the line meets the box, clamped to its edges. At 60 degrees in the unit
    // box the slope is about 1.732, giving (0.211, 0) and (0.789, 1).
    const Point first{std::clamp(y0 / m, -hw, hw) + midX, std::clamp(m * x0, -hh, hh) + midY};
    const Point second{std::clamp(y1 / m, -hw, hw) + midX, std::clamp(m * x1, -hh, hh) + midY};
    const bool firstIsLower = first.y < second.y;
    // Below pi the line runs upwards, so the lower point is the start; from pi on the order is
    // reversed.
    if (a < kMeterPi) return firstIsLower ? std::pair{first, second} : std::pair{second, first};
    return firstIsLower ? std::pair{second, first} : std::pair{first, second};
}

void MeterView::setProgress(double p, bool animated) {
    p = std::clamp(p, 0.0, 1.0);
    const auto [first, second] = gradientLocations(p);
    const std::vector<double> locations{first, second};
    if (animated) {
        View::animate(kProgressAnimationDuration, [this, locations] {
            auto animation = BasicAnimation::withKeyPath("locations");
            animation->timingFunction = TimingFunction::EaseInEaseOut;
            animation->duration = kProgressAnimationDuration;
            animation->fromValue = gradientLayer().locations;
            animation->toValue = locations;
            gradientLayer().addAnimation(animation, "animateLocations");
        });
    } else {
        gradientLayer().setNeedsDisplay();
    }
    // Stays below the animation code, which takes the old locations as its starting value. The
    // layer itself then holds the target, so the edge does not jump back when the animation ends.
    gradientLayer().locations = locations;
    progress_ = p;
}

// Zero when the gradient starts at the horizontal centre, positive when it starts to the left of
// it.
double MeterView::currentYaw() const { return 0.5 - gradientLayer().startPoint.x; }

void MeterView::startGravity() {
    if (!isGravityActive()) {
        motionManager = std::make_shared<MotionManager>();
        motionManager->deviceMotionUpdateInterval = kMotionInterval;
        motionLastYaw = 0;
        // The link's callback holds the meter weakly, so a running link does not keep it alive.
        std::weak_ptr<MeterView> weak = std::static_pointer_cast<MeterView>(shared());
        motionDisplayLink = DisplayLink::create([weak](DisplayLink&) {
            if (auto self = weak.lock()) self->motionRefresh();
        });
        motionDisplayLink->addToMainRunLoop();
    }
    if (motionManager->isDeviceMotionAvailable())
        motionManager->startDeviceMotionUpdates(MotionManager::kReferenceFrameXArbitraryZVertical);
}

// A one-dimensional Kalman filter smooths the measured tilt before it turns the fill.
void MeterView::motionRefresh() {
    if (!motionManager) return;
    const Quaternion q = motionManager->attitude();
    // The clamp guards the arcsine against rounding just past 1, which would give NaN. A result of
    // 0 from it means pi/2, the upright vertical fill.
    const double measured = kMeterPi / 2 - std::asin(std::clamp(2 * (q.x * q.z - q.w * q.y), -1.0, 1.0));
    // Zero stands for no earlier sample, so the first reading is taken as it is instead of being
    // eased in from 0.
    if (motionLastYaw == 0) motionLastYaw = static_cast<float>(measured);
    float& variance = tiltVariance();
    variance += kTiltNoise;
    // The gain is the share of the new reading that is accepted. From a variance of 0.1 it is 0.2
    // / 0.3, about 0.67, and the variance falls to about 0.067; over further ticks the gain
    // settles near 0.62.
    const float gain = variance / (variance + kTiltNoise);
    const float smoothed = motionLastYaw + gain * (static_cast<float>(measured) - motionLastYaw);
    variance *= 1 - gain;
    motionLastYaw = smoothed;
    setGradientOrientationAngle(smoothed);
}

void MeterView::stopGravity() {
    if (isGravityActive()) {
        // The link is stopped before the motion manager is released, so no further tick asks for
        // an attitude. Calling this with gravity off does no harm, as both parts are checked
        // separately.
        motionDisplayLink->invalidate();
        motionDisplayLink = nullptr;
        motionLastYaw = 0;
        initialGradientOrientation();
    }
    if (motionManager) {
        if (motionManager->isDeviceMotionActive()) motionManager->stopDeviceMotionUpdates();
        motionManager = nullptr;
    }
}

}  // namespace pos
