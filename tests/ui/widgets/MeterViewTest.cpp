// The meter: progress clamped and rescaled into its shape, gradient points of each type and
// angle, a star meter at one half as a picture, and the fill turning smoothly with a tilt.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIDriver.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/BezierPathShapes.h"
#include "ui/widgets/MeterView.h"

using namespace platform;
using pos::MeterView;

namespace {

// Checks how a meter turns progress, type, shape and angle into the stops and end points of its
// gradient layer, and how these move under animation and tilt. The tests mostly set a value and
// read the layer back, while the star test renders it and samples pixels. Both stops carry the
// same location, which gives a hard edge between the two colours instead of a blend. The gravity
// tests also drive the simulated device motion, which is global, and set it again in their last
// lines.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST(MeterViewTest, ProgressIsClampedAndAddsUp) {
    MeterView meter(Rect(0, 0, 100, 100));
    meter.setProgress(-0.5);
    EXPECT_EQ(meter.progress(), 0);
    meter.setProgress(1.7);
    EXPECT_EQ(meter.progress(), 1);
    meter.setProgress(0.9);
    // 0.9 + 0.3 is cut to 1 and the excess is forgotten: taking 0.25 away then gives 0.75, not
    // 0.95.
    meter.add(0.3);
    EXPECT_EQ(meter.progress(), 1);
    meter.minus(0.25);
    EXPECT_DOUBLE_EQ(meter.progress(), 0.75);
    // Without a shape the stop is the progress itself.
    EXPECT_DOUBLE_EQ(meter.gradientLayer().locations[0], 0.75);
    EXPECT_EQ(meter.gradientLayer().colors, (std::vector<Color>{Color::rgb(0, 0, 1), Color::rgb(0, 1, 0)}));
}

TEST(MeterViewTest, LocationsAndEndPointsFromATableOfTypesBoundsAndProgress) {
    struct Case {
        int type;
        // Empty means a meter without a shape, whose fill runs over the whole bounds.
        std::optional<Rect> shapeBox;
        double progress;
        double location;
        Point start, end;
    };
    // The end points are in unit coordinates with y growing downwards, so a vertical meter fills
    // from the bottom (0.5, 1) to the top (0.5, 0). A shape narrows the range to its own extent: y
    // 10..90 in a height of 100 puts progress 0 at 0.1 and 1 at 0.9, while x 20..80 gives 0.2 and
    // 0.8 for a horizontal one.
    const std::vector<Case> cases{
        {MeterView::Vertical, std::nullopt, 0.4, 0.4, {0.5, 1}, {0.5, 0}},
        {MeterView::Horizontal, std::nullopt, 0.4, 0.4, {0, 0.5}, {1, 0.5}},
        {MeterView::Vertical, Rect(20, 10, 60, 80), 0, 0.1, {0.5, 1}, {0.5, 0}},
        {MeterView::Vertical, Rect(20, 10, 60, 80), 1, 0.9, {0.5, 1}, {0.5, 0}},
        {MeterView::Vertical, Rect(20, 10, 60, 80), 0.5, 0.5, {0.5, 1}, {0.5, 0}},
        {MeterView::Horizontal, Rect(20, 10, 60, 80), 0, 0.2, {0, 0.5}, {1, 0.5}},
        {MeterView::Horizontal, Rect(20, 10, 60, 80), 1, 0.8, {0, 0.5}, {1, 0.5}},
    };
    for (const auto& c : cases) {
        std::optional<BezierPath> shape;
        if (c.shapeBox) shape = BezierPath::rect(*c.shapeBox);
        MeterView meter(Rect(0, 0, 100, 100), shape);
        meter.setMeterType(c.type);
        meter.setProgress(c.progress);
        EXPECT_NEAR(meter.gradientLayer().locations[0], c.location, 1e-6) << c.type << " " << c.progress;
        EXPECT_EQ(meter.gradientLayer().locations[0], meter.gradientLayer().locations[1]);
        EXPECT_NEAR(meter.gradientLayer().startPoint.x, c.start.x, 1e-6);
        EXPECT_NEAR(meter.gradientLayer().startPoint.y, c.start.y, 1e-6);
        EXPECT_NEAR(meter.gradientLayer().endPoint.x, c.end.x, 1e-6);
        EXPECT_NEAR(meter.gradientLayer().endPoint.y, c.end.y, 1e-6);
    }
}

TEST(MeterViewTest, AnglesComeBackInTheUpperHalfAndAShapeCanBeTakenAway) {
    MeterView meter(Rect(0, 0, 100, 100), BezierPath::rect(Rect(20, 10, 60, 80)));
    // 270 degrees lies on the same line as 90 degrees, and the getter reports the one in the upper
    // half.
    meter.setGradientOrientationAngle(3 * kPi / 2);
    EXPECT_NEAR(meter.gradientOrientationAngle(), kPi / 2, 1e-6);
    meter.setGradientOrientationAngle(kPi / 4);
    EXPECT_NEAR(meter.gradientOrientationAngle(), kPi / 4, 1e-6);
    EXPECT_FALSE(meter.shapeBounds().isEmpty());
    meter.setShape(std::nullopt);
    EXPECT_TRUE(meter.shapeBounds().isNull());
    meter.setMeterType(MeterView::Vertical);
    meter.setProgress(0.3);
    // With the old shape still in force this would be 0.1 + 0.8 x 0.3 = 0.34.
    EXPECT_NEAR(meter.gradientLayer().locations[0], 0.3, 1e-6);
}

TEST(MeterViewTest, AnimatedProgressMovesBothLocationsFromTheShownOnes) {
    // A 100 x 100 vertical meter whose shape spans y 10..90: progress p sits at 0.1 + 0.8 p.
    MeterView meter(Rect(0, 0, 100, 100), BezierPath::rect(Rect(20, 10, 60, 80)));
    // Set without animation, this puts the stops at 0.1 + 0.8 x 0.25 = 0.3, where the animation
    // below must start; 0.75 takes them to 0.7.
    meter.setProgress(0.25);
    meter.setProgress(0.75, true);
    auto animation = std::dynamic_pointer_cast<BasicAnimation>(meter.gradientLayer().animationForKey("animateLocations"));
    // The cast also gives null when the animation under that key is of another kind.
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->keyPath, "locations");
    EXPECT_EQ(animation->timingFunction, TimingFunction::EaseInEaseOut);
    EXPECT_DOUBLE_EQ(animation->duration, MeterView::kProgressAnimationDuration);
    const auto* from = std::get_if<std::vector<double>>(&animation->fromValue);
    const auto* to = std::get_if<std::vector<double>>(&animation->toValue);
    ASSERT_TRUE(from && to);
    ASSERT_EQ(from->size(), 2u);
    ASSERT_EQ(to->size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR((*from)[i], 0.3, 1e-6);
        EXPECT_NEAR((*to)[i], 0.7, 1e-6);
    }
    // The layer holds the new locations at once; the next animation starts from them.
    EXPECT_EQ(meter.gradientLayer().locations, *to);
    // 0.75 - 0.75 leaves progress 0, yet the stops end at 0.1, the bottom edge of the shape.
    meter.minus(0.75, true);
    animation = std::dynamic_pointer_cast<BasicAnimation>(meter.gradientLayer().animationForKey("animateLocations"));
    ASSERT_TRUE(animation);
    EXPECT_EQ(std::get<std::vector<double>>(animation->fromValue), *to);
    for (double location : std::get<std::vector<double>>(animation->toValue)) EXPECT_NEAR(location, 0.1, 1e-6);
    EXPECT_EQ(meter.progress(), 0);
}

TEST(MeterViewTest, StarMeterAtOneHalf) {
    auto meter = MeterView::initWithFrame(Rect(0, 0, 200, 200), pos::BezierPathShapes::starShape(Rect(0, 0, 200, 200)));
    meter->setProgress(0.5);
    // At scale 2 the 200 x 200 picture has 400 x 400 pixels. The edge at one half lies at pixel
    // row 200, so the samples at rows 320 and 120 fall well to either side of it.
    auto context = GraphicsContext::makeImageContext(Size{200, 200}, true, 2);
    context->setFillColor(Color::whiteColor());
    context->fillRect(Rect(0, 0, 200, 200));
    meter->layer()->renderInContext(*context);
    auto picture = context->makeImage();
    EXPECT_TRUE(picture->writePNG(UIDriver::outputPath("meter_star_half.png")));
    // Blue below the edge, green above it, white outside the star.
    const Pixel below = picture->pixel(200, 320), above = picture->pixel(200, 120);
    EXPECT_TRUE(below.b > 200 && below.r < 60 && below.g < 60) << int(below.r) << "," << int(below.g) << "," << int(below.b);
    EXPECT_TRUE(above.g > 200 && above.r < 60 && above.b < 60) << int(above.r) << "," << int(above.g) << "," << int(above.b);
    EXPECT_EQ(picture->pixel(10, 10), (Pixel{255, 255, 255, 255}));
}

TEST(MeterViewTest, TiltTurnsTheFillSmoothlyOverFrames) {
    // A scale below 1 shortens the clock's durations; the waits in this test count real seconds
    // and keep their length.
    Clock::setTimeScale(0.2);
    MotionManager::setDeviceMotionAvailable(true);
    MotionManager::setDeviceAttitude(MotionManager::tiltedBy(0));
    auto meter = MeterView::initWithFrame(Rect(0, 0, 100, 100), std::nullopt, true);
    ASSERT_TRUE(meter->isGravityActive());
    // The yaw starts at 0 and an untilted device brings it to about pi / 2, so a value other than
    // 0 means that the first motion update has arrived.
    ASSERT_TRUE(testsupport::runUntilReal([&] { return meter->motionLastYaw != 0; }, std::chrono::seconds(30)));
    EXPECT_NEAR(meter->gradientOrientationAngle(), kPi / 2, 1e-3);

    MotionManager::setDeviceAttitude(MotionManager::tiltedBy(30 * kPi / 180));
    const double target = kPi / 2 + 30 * kPi / 180;
    std::vector<double> seen;
    ASSERT_TRUE(testsupport::runUntilReal([&] {
        // Only changes are recorded, since the predicate may run several times between two
        // updates. Three entries therefore prove at least two separate steps.
        if (seen.empty() || seen.back() != meter->motionLastYaw) seen.push_back(meter->motionLastYaw);
        return std::fabs(meter->motionLastYaw - target) < 1e-3;
    }, std::chrono::seconds(30)));
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]);                  // always toward the tilt
        EXPECT_LT(seen[i] - seen[i - 1], 30 * kPi / 180);  // never the whole way in one frame
    }
    EXPECT_NEAR(meter->gradientOrientationAngle(), target, 1e-3);

    meter->stopGravity();
    EXPECT_FALSE(meter->isGravityActive());
    EXPECT_FALSE(meter->motionManager);
    // Stopping drops the motion manager and also turns the fill upright again, from 120 degrees
    // back to 90.
    EXPECT_NEAR(meter->gradientOrientationAngle(), kPi / 2, 1e-6);
    MotionManager::setDeviceAttitude({});
    Clock::setTimeScale(1);
}

TEST(MeterViewTest, WithoutMotionTheGravityModeRunsButNothingTurns) {
    MotionManager::setDeviceMotionAvailable(false);
    auto meter = MeterView::initWithFrame(Rect(0, 0, 100, 100), std::nullopt, true);
    EXPECT_TRUE(meter->isGravityActive());
    // The manager exists even without device motion; it just delivers no updates, so gravity mode
    // counts as active while this stays false.
    EXPECT_FALSE(meter->motionManager->isDeviceMotionActive());
    meter->stopGravity();
    MotionManager::setDeviceMotionAvailable(true);
}
