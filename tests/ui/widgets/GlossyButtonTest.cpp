// The glossy buttons: a picture grid of stroke and gloss styles (also disabled and at half
// opacity), the colours each state paints, and the outlines of the arrow and badge buttons.
#include <gtest/gtest.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/UIDriver.h"
#include "ui/widgets/ButtonGlossyLabels.h"
#include "ui/widgets/GlossyBadgeButton.h"
#include "ui/widgets/GlossyButtonColors.h"
#include "ui/widgets/GlossyNavigationButton.h"

using namespace platform;
using pos::GlossyButton;

namespace {

// Draws glossy buttons into bitmaps and reads back pixels, and also queries the colours, gradients
// and outlines that the drawing uses. The render helper fills a backing colour, lays the view out
// and then draws its layer at one pixel per point, so pixel positions equal points in the button.
// A second helper builds a titled button with a fixed size, tint and border, and tests vary it
// from there. The backing colour matters wherever a pixel is partly covered.
std::shared_ptr<Image> render(View& view, const Color& under = Color::whiteColor()) {
    auto context = GraphicsContext::makeImageContext(view.bounds().size, true, 1);
    context->setFillColor(under);
    context->fillRect(view.bounds());
    view.layoutIfNeeded();
    view.layer()->renderInContext(*context);
    return context->makeImage();
}

// The size of 110 by 44 and the border width of 2 are relied on by the pixel positions in the
// tests below.
std::shared_ptr<GlossyButton> styled(int stroke, int shading) {
    auto button = std::make_shared<GlossyButton>(Rect(0, 0, 110, 44));
    button->tintColor = pos::GlossyButtonColors::doneButtonColor();
    button->setGradientType(1);
    button->strokeType = stroke;
    button->extraShadingType = shading;
    button->buttonBorderWidth = 2;
    button->buttonCornerRadius = 8;
    button->setTitle("完成");
    return button;
}

}  // namespace

TEST(GlossyButtonTest, PictureGridOfStrokeAndGlossStyles) {
    const double cellW = 120, cellH = 54;
    // Six columns of 120 and five rows of 54 points give 720 by 270 points, or 1440 by 540 pixels
    // at scale 2.
    auto grid = GraphicsContext::makeImageContext(Size{cellW * 6, cellH * 5}, true, 2);
    grid->setFillColor(Color::white(0.95, 1));
    grid->fillRect(Rect(0, 0, cellW * 6, cellH * 5));
    for (int stroke = 0; stroke <= 4; ++stroke) {
        for (int column = 0; column < 6; ++column) {
            // Columns 0 to 3 show the gloss styles; the last two go back to style 1 and show the
            // disabled and the half-opaque button.
            const int shading = column < 4 ? column : 1;
            auto button = styled(stroke, shading);
            if (column == 4) button->setEnabled(false);
            if (column == 5) button->backgroundOpacity = 0.5;
            button->layoutIfNeeded();
            // The translation adds to the current one, so without save and restore the cells would
            // drift further with each button.
            grid->save();
            grid->translate(column * cellW + 5, stroke * cellH + 5);
            button->layer()->renderInContext(*grid);
            grid->restore();
        }
    }
    EXPECT_TRUE(grid->makeImage()->writePNG(UIDriver::outputPath("glossy_buttons.png")));
}

TEST(GlossyButtonTest, StatesChooseTheColoursThatArePainted) {
    GlossyButton button(Rect(0, 0, 80, 30));
    EXPECT_EQ(button.currentTint(), Color::whiteColor());
    EXPECT_EQ(button.currentBorderColor(), Color::darkGrayColor());
    button.setEnabled(false);
    EXPECT_EQ(button.currentTint(), Color::lightGrayColor());
    button.borderColor = Color::redColor();
    // With no disabled border colour set, a disabled button falls back to the normal one; the
    // disabled colour wins once it is given.
    EXPECT_EQ(button.currentBorderColor(), Color::redColor());
    button.disabledBorderColor = Color::blueColor();
    EXPECT_EQ(button.currentBorderColor(), Color::blueColor());
    button.setGradientType(9);  // unknown: unchanged
    EXPECT_EQ(button.backgroundGradient().colors.size(), 2u);
    button.setGradientType(3);
    EXPECT_EQ(button.backgroundGradient().locations, (std::vector<double>{0, 0.7, 1}));
}

TEST(GlossyButtonTest, NoBorderWidthDrawsNoBorderAndHalfOpacityFadesEverything) {
    auto plain = styled(GlossyButton::FilledStroke, 0);
    plain->borderColor = Color::redColor();
    plain->buttonBorderWidth = 0;
    // The inner border has its own width, so both must be zero for the body to reach the edge.
    plain->innerBorderWidth = 0;
    plain->setTitle("");
    const Pixel corner = render(*plain)->pixel(2, 22);
    // The white backing and a red border would both have red at 255, so a low value shows that the
    // body itself was painted here.
    EXPECT_LT(corner.r, 200);  // no red border at the edge

    auto bordered = styled(GlossyButton::FilledStroke, 0);
    bordered->borderColor = Color::redColor();
    bordered->setTitle("");
    // The backing is black so that fading lowers the red value: 255 at half opacity becomes about
    // 127. Over white, a red border would keep its red at 255.
    const Pixel solid = render(*bordered, Color::blackColor())->pixel(1, 22);
    bordered->backgroundOpacity = 0.5;
    const Pixel faded = render(*bordered, Color::blackColor())->pixel(1, 22);
    EXPECT_GT(solid.r, 200);
    EXPECT_NEAR(faded.r, solid.r / 2, 20);
}

TEST(GlossyButtonTest, ArrowAndBadgeOutlines) {
    pos::GlossyNavigationButton back(Rect(0, 0, 60, 30));
    back.leftArrow = true;
    // The button is 60 by 30, so the tip lies at half height, y = 15, while the point near the top
    // left is cut away by the slope.
    const BezierPath left = back.pathForButton(0);
    EXPECT_TRUE(left.contains({1, 15}));     // the tip reaches the left edge
    EXPECT_FALSE(left.contains({1, 2}));
    back.leftArrow = false;
    EXPECT_TRUE(back.pathForButton(0).contains({59, 15}));
    // The title loses 9 points on the right, the side of the tip, which leaves 51 of the 60.
    EXPECT_EQ(back.titleRectForContentRect(Rect(0, 0, 60, 30)), Rect(0, 0, 51, 30));

    pos::GlossyBadgeButton badge(Rect(0, 0, 40, 40));
    const BezierPath star = badge.pathForButton(0);
    // The default of 24 edges gives two elements per edge and one more, 49 in all; the first point
    // lies on the right edge, x = 40.
    EXPECT_EQ(star.elements().size(), 24u * 2 + 1);
    EXPECT_NEAR(star.elements()[0].points[0].x, 40, 1e-9);
    // Zero edges must give an empty path, not a division by zero or a stray point.
    badge.numberOfEdges = 0;
    EXPECT_TRUE(badge.pathForButton(0).isEmpty());
}

TEST(GlossyButtonTest, LabelPresetsSetAndClearTheStateColours) {
    Button button(Rect(0, 0, 40, 20));
    pos::ButtonGlossyLabels::useBlackLabel(button, true);
    EXPECT_EQ(button.titleColorForState(StateNormal), Color::blackColor());
    EXPECT_EQ(button.titleColorForState(StateDisabled), Color::darkGrayColor());
    pos::ButtonGlossyLabels::useBlackLabel(button, false);
    EXPECT_EQ(button.titleColorForState(StateHighlighted), Color::blackColor());
    EXPECT_FLOAT_EQ(pos::GlossyButtonColors::navigationBarButtonColor().blue, 0.60392159f);
}

// Pressed, the button darkens only what it paints inside its outline: the corners cut off by
// the rounding and the inset margin show what lies under the button, as when it is up.
TEST(GlossyButtonTest, PressedDarkensOnlyInsideTheOutline) {
    auto button = styled(GlossyButton::FilledStroke, GlossyButton::TopHalfGloss);
    button->buttonInsets = EdgeInsets{4, 4, 4, 4};
    auto up = render(*button);
    button->setHighlighted(true);
    auto pressed = render(*button);
    const Pixel white{255, 255, 255, 255};
    // The insets leave a body from (4, 4) to (106, 40). The point (5, 5) is inside that rectangle
    // but outside the corner of radius 8: its pixel centre is about 9.2 from the arc's centre at
    // (12, 12).
    for (const Point outside : {Point{1, 1}, Point{5, 5}, Point{108, 42}, Point{55, 2}}) {
        EXPECT_EQ(up->pixel(int(outside.x), int(outside.y)), white) << outside.x << "," << outside.y;
        EXPECT_EQ(pressed->pixel(int(outside.x), int(outside.y)), white) << outside.x << "," << outside.y;
    }
    // Inside, the pressed body is darker than the body at rest.
    const Pixel bodyUp = up->pixel(20, 30), bodyPressed = pressed->pixel(20, 30);
    EXPECT_LT(bodyPressed.r + bodyPressed.g + bodyPressed.b, bodyUp.r + bodyUp.g + bodyUp.b);
}
