// The glass view: kernel sizes, subscription to the main loop's idle checks, rebuilding on moves,
// and the blur of a striped picture read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "ui/widgets/GlassDisplayBridge.h"
#include "ui/widgets/GlassView.h"

using namespace platform;
using pos::GlassDisplayBridge;
using pos::GlassView;

namespace {

bool subscribed(GlassView* view) { return GlassDisplayBridge::sharedInstance().subscribedViews().count(view) > 0; }

// 240 x 40: black 0-60, white 60-120, black 120-180, white 180-240.
std::shared_ptr<View> stripes() {
    auto picture = std::make_shared<View>(Rect(0, 0, 240, 40));
    picture->setBackgroundColor(Color::whiteColor());
    for (double x : {0.0, 120.0}) {
        auto stripe = std::make_shared<View>(Rect(x, 0, 60, 40));
        stripe->setBackgroundColor(Color::blackColor());
        picture->addSubview(stripe);
    }
    return picture;
}

int red(const Image& image, int x) { return image.pixel(x, image.pixelHeight() / 2).r; }

}  // namespace

TEST(GlassViewTest, KernelIsTheOddBoxWidthForTheRadius) {
    const std::pair<double, unsigned> cases[] = {{4, 9}, {10, 19}, {0, 1}, {1, 3}, {2, 5}, {3, 7}, {5, 9}};
    GlassView view;
    for (auto [radius, kernel] : cases) {
        view.setBlurRadius(radius);
        EXPECT_EQ(view.precalculatedBlurKernel(), kernel) << radius;
    }
}

TEST(GlassViewTest, DefaultsAndNoBitmapsWithoutASize) {
    GlassView view;
    EXPECT_EQ(view.blurRadius(), 4);
    EXPECT_EQ(view.scaleFactor(), 0.25);
    EXPECT_EQ(view.precalculatedBlurKernel(), 9u);
    EXPECT_EQ(view.layer()->cornerRadius, 20);
    EXPECT_FALSE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.effectInContext(), nullptr);
    view.refresh();  // nothing to render into: skipped
    EXPECT_EQ(view.layer()->contents, nullptr);
}

TEST(GlassViewTest, StripesBlurToASmoothRampAndFlatAreasStay) {
    auto picture = stripes();
    auto glass = std::make_shared<GlassView>(Rect(0, 0, 240, 40));
    glass->setScaleFactor(1);
    picture->addSubview(glass);
    ASSERT_NE(glass->layer()->contents, nullptr);
    const Image& image = *glass->layer()->contents;
    ASSERT_EQ(image.pixelWidth(), 240);
    EXPECT_EQ(glass->effectInBuffer().rowBytes, 240u * 8);

    // Three passes of a 9-wide box reach 12 pixels from an edge; further away nothing moves.
    for (int x = 0; x < 48; ++x) ASSERT_EQ(red(image, x), 0) << x;
    for (int x = 73; x < 108; ++x) ASSERT_EQ(red(image, x), 255) << x;
    for (int x = 192; x < 240; ++x) ASSERT_EQ(red(image, x), 255) << x;
    // Across the black-to-white edge at 60: rising step by step, half way at the edge.
    for (int x = 48; x < 72; ++x) {
        const int step = red(image, x + 1) - red(image, x);
        ASSERT_GE(step, 0) << x;
        ASSERT_LE(step, 30) << x;
    }
    EXPECT_NEAR((red(image, 59) + red(image, 60)) / 2.0, 127.5, 3);
    // The glass never blurs itself: its own white tint is not in the copy.
    EXPECT_EQ(image.pixel(10, 20), (Pixel{0, 0, 0, 255}));
    image.writePNG(UIDriver::outputPath("glass_view_stripes.png"));
}

TEST(GlassViewTest, ReducedCopyFollowsTheViewBehindEachRefresh) {
    Application::shared().reset();
    auto window = std::make_shared<Window>(Rect(0, 0, 240, 40));
    auto picture = stripes();
    window->addSubview(picture);
    window->makeKeyAndVisible();
    auto glass = std::make_shared<GlassView>(Rect(0, 0, 240, 40));
    picture->addSubview(glass);
    EXPECT_EQ(glass->blurSuperView(), picture);
    ASSERT_EQ(glass->layer()->contents->pixelWidth(), 60);
    ASSERT_EQ(red(*glass->layer()->contents, 2), 0);

    // Over a still picture the glass is not drawn again, however long the loop turns.
    const auto still = glass->layer()->contents;
    RunLoop::main()->runUntil([] { return false; }, milliseconds(300));
    EXPECT_EQ(glass->layer()->contents, still) << "drawn again with nothing changed behind it";

    // Once the loop has done the work that changed what lies behind, the glass follows.
    picture->subviews()[0]->setBackgroundColor(Color::whiteColor());
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return red(*glass->layer()->contents, 2) == 255; }, seconds(10)));
    glass->removeFromSuperview();
    Application::shared().reset();
}

TEST(GlassViewTest, SubscribedOnlyWhileInASuperviewWithASize) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto glass = std::make_shared<GlassView>();
    parent->addSubview(glass);
    EXPECT_FALSE(subscribed(glass.get()));  // empty frame
    glass->setFrame(Rect(0, 0, 40, 40));
    EXPECT_TRUE(subscribed(glass.get()));
    glass->setFrame(Rect());
    EXPECT_FALSE(subscribed(glass.get()));
    glass->setFrame(Rect(0, 0, 40, 40));
    glass->removeFromSuperview();
    EXPECT_FALSE(subscribed(glass.get()));

    auto orphan = std::make_shared<GlassView>(Rect(0, 0, 40, 40));
    EXPECT_FALSE(subscribed(orphan.get()));
    GlassView* gone = nullptr;
    {
        auto shortLived = std::make_shared<GlassView>(Rect(0, 0, 40, 40));
        parent->addSubview(shortLived);
        gone = shortLived.get();
        EXPECT_TRUE(subscribed(gone));
        shortLived->removeFromSuperview();
    }
    EXPECT_FALSE(subscribed(gone));
}

TEST(GlassViewTest, MovingRebuildsTheBitmapsAndTheSameFrameDoesNothing) {
    auto parent = stripes();
    auto glass = std::make_shared<GlassView>(Rect(0, 0, 40, 40));
    parent->addSubview(glass);
    auto* before = glass->effectInContext();
    auto contents = glass->layer()->contents;
    glass->setFrame(glass->frame());
    EXPECT_EQ(glass->effectInContext(), before);
    EXPECT_EQ(glass->layer()->contents, contents);

    // Over the black stripe, then moved over the white one: the copy follows.
    EXPECT_LT(red(*contents, 5), 10);
    glass->setCenter({90, 20});
    EXPECT_NE(glass->layer()->contents, contents);
    EXPECT_EQ(red(*glass->layer()->contents, 5), 255);
    glass->removeFromSuperview();
}
