// Styled button: the background it draws for each style, flat and highlighted, image styles,
// and the title colours per state.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/StyledButton.h"

using namespace platform;
using pos::StyledButton;

namespace {

// The height is also the divisor that turns a pixel row into a position along the gradient.
constexpr double kWidth = 120, kHeight = 40;

// A t of 0 gives a and 1 gives b; the alpha is fixed at 1 because the result is compared with
// opaque pixels.
Color lerp(const Color& a, const Color& b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t, 1};
}

::testing::AssertionResult near(const Color& actual, const Color& expected) {
    // The worst single channel decides, so one wrong channel cannot be averaged away. The limit of
    // 0.025 is about 6 steps of 255, enough for rounding in the drawing.
    double worst = std::max({std::abs(actual.red - expected.red), std::abs(actual.green - expected.green),
                             std::abs(actual.blue - expected.blue), std::abs(actual.alpha - expected.alpha)});
    if (worst < 0.025) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << std::hex << actual.rgba8() << " expected " << expected.rgba8();
}

class StyledButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // A known background lets a test tell a button that draws nothing, which reads as white,
        // from one that fills itself.
        root->view()->setBackgroundColor(Color::whiteColor());
    }
    void TearDown() override { Application::shared().reset(); }

    std::shared_ptr<StyledButton> addButton(double x, double y, const std::string& title = "确定") {
        auto button = std::make_shared<StyledButton>(Rect(x, y, kWidth, kHeight));
        button->setTitle(title);
        root->view()->addSubview(button);
        return button;
    }
    // The colour drawn at a point of the button (away from the title, inside the border).
    Color colourAt(const std::shared_ptr<StyledButton>& button, double y, double x = 8) {
        // Draws the whole window anew on each call, so a change of state made just before is seen.
        // Scale 1 lets the window point serve as the pixel index.
        auto image = window->renderImage(1);
        Point p = button->convertPointTo({x, y}, nullptr);
        return image->colorAt(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// Indexed by style type, then 0 for the top colour and 1 for the bottom one in the normal state.
const Color kStyleEnds[6][2] = {
    {Color::rgb255(150, 216, 101), Color::rgb255(99, 166, 47)},
    {Color::rgb255(237, 100, 74), Color::rgb255(214, 72, 69)},
    {Color::rgb255(108, 182, 235), Color::rgb255(54, 123, 208)},
    {Color::rgb255(160, 160, 160), Color::rgb255(130, 130, 130)},
    {Color::rgb255(134, 134, 134), Color::rgb255(67, 66, 67)},
    {Color::rgb255(206, 141, 237), Color::rgb255(154, 94, 200)},
};

}  // namespace

TEST_F(StyledButtonTest, EachStyleDrawsItsGradientAndTurnsItOverWhileHighlighted) {
    for (int style = 0; style <= 5; ++style) {
        SCOPED_TRACE(style);
        auto button = addButton(100, 100);
        button->setStyleType(style);
        const Color& top = kStyleEnds[style][0];
        const Color& bottom = kStyleEnds[style][1];
        // Samples at the pixel's centre: row 6 lies at 6.5 / 40 = 0.1625 of the height. For style
        // 0 the red is 150 - 51 * 0.1625, about 142, and at row 33 (0.8375) about 107.
        EXPECT_TRUE(near(colourAt(button, 6), lerp(top, bottom, 6.5 / kHeight)));
        EXPECT_TRUE(near(colourAt(button, 33), lerp(top, bottom, 33.5 / kHeight)));
        button->setHighlighted(true);
        // The ends change places, so row 6 now shows what row 33 showed before: 6.5 and 33.5 lie
        // equally far from the two edges.
        EXPECT_TRUE(near(colourAt(button, 6), lerp(bottom, top, 6.5 / kHeight)));
        EXPECT_TRUE(near(colourAt(button, 33), lerp(bottom, top, 33.5 / kHeight)));
        // The next style's button takes the same place, so the old one is removed first.
        button->removeFromSuperview();
    }
}

TEST_F(StyledButtonTest, StyleBeyondTheTableKeepsColoursButResetsShape) {
    auto button = addButton(10, 10);
    // Gives the button a flat shape, the colours of style 1 and a border, so that the checks can
    // tell what an unknown style resets from what it leaves.
    button->setFlatStyleType(1);
    button->setBorderStyle(Color::blueColor(), Color::redColor());
    // Six is the first number past the table's last row, 5.
    button->setStyleType(6);
    EXPECT_FALSE(button->isFlat);
    EXPECT_EQ(button->buttonRadius, 5);
    // The gradient and inner colours survive, while the flat flag and the radius are reset; a
    // style within the table, set below, clears the inner colour as well.
    EXPECT_EQ(button->topColor, kStyleEnds[1][0]);
    EXPECT_EQ(button->inneColor, Color::redColor());
    button->setStyleType(2);
    EXPECT_FALSE(button->inneColor);
}

TEST_F(StyledButtonTest, FlatButtonFillsWithBottomColourOrTopWhileHighlighted) {
    auto button = addButton(10, 10);
    // The first colour is the top one and the second the bottom one. A flat button draws just one
    // of them: the bottom normally, the top while highlighted.
    button->setFlatStyle(Color::rgb255(20, 120, 220), Color::rgb255(220, 60, 20));
    button->setBorderStyle(std::nullopt, std::nullopt);
    EXPECT_EQ(button->buttonRadius, 0);
    EXPECT_TRUE(near(colourAt(button, 20), Color::rgb255(220, 60, 20)));
    button->setHighlighted(true);
    EXPECT_TRUE(near(colourAt(button, 20), Color::rgb255(20, 120, 220)));
}

TEST_F(StyledButtonTest, PlainButtonAndImageStyleDrawNoColoursOfTheirOwn) {
    auto plain = addButton(10, 10);
    EXPECT_TRUE(near(colourAt(plain, 20), Color::whiteColor()));

    auto imaged = addButton(10, 80);
    // A coloured style is set first so that the image style has colours to clear.
    imaged->setStyleType(4);
    imaged->setStyleWithImage("cb_mono_off", "cb_mono_on", "cb_box_off", EdgeInsets{});
    EXPECT_FALSE(imaged->topColor || imaged->bottomColor || imaged->borderColor || imaged->inneColor);
    // Fatal, because the pixel check below expects white and would also pass over the white
    // background if no picture were set.
    ASSERT_TRUE(imaged->backgroundImageForState(StateNormal));
    ASSERT_TRUE(imaged->backgroundImageForState(StateDisabled));
    // The mono box picture is white inside: nothing of style 4's grey shows through.
    EXPECT_TRUE(near(colourAt(imaged, 8, 30), Color::whiteColor()));
}

TEST_F(StyledButtonTest, TextStyleGivesEachStateItsTitleAndShadowColours) {
    auto button = StyledButton::buttonWithType(ButtonType::System);
    // The type asked for is not kept: a request for a System button still yields a Custom one.
    EXPECT_EQ(button->buttonType(), ButtonType::Custom);
    button->setStyleType(0);
    struct Case {
        unsigned state;
        Color title, shadow;
    };
    for (const Case& c : {Case{StateNormal, Color::whiteColor(), Color::blackColor()},
                          Case{StateHighlighted, Color::blackColor(), Color::whiteColor()},
                          Case{StateDisabled, Color::grayColor(), Color::clearColor()}}) {
        // Reads the colours stored for each state without entering it; the label itself is checked
        // further down, once the button is really highlighted.
        EXPECT_EQ(button->titleColorForState(c.state), c.title);
        EXPECT_EQ(button->titleShadowColorForState(c.state), c.shadow);
    }
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel()->shadowColor, Color::whiteColor());
    EXPECT_EQ(button->titleLabel()->textColor(), Color::blackColor());
    // A button made through initWithCoder starts with the colours of style 3 without any call to
    // setStyleType.
    EXPECT_EQ(StyledButton::initWithCoder(Rect(0, 0, 80, 30))->topColor, kStyleEnds[3][0]);
}

TEST_F(StyledButtonTest, RendersTheSixStylesNormalAndHighlighted) {
    for (int style = 0; style <= 5; ++style) {
        for (int highlighted = 0; highlighted < 2; ++highlighted) {
            // Normal buttons stand at x = 20 and highlighted ones at 180, one row per style 60
            // points apart; the last row ends at 360, so nothing overlaps or leaves the window.
            auto button = addButton(20 + 160 * highlighted, 20 + 60 * style, highlighted ? "按下" : "登录");
            button->setStyleType(style);
            button->setHighlighted(highlighted);
        }
    }
    // Checks only that the picture could be written; its colours are left to the tests above.
    EXPECT_TRUE(UIDriver::renderToPNG("styled_buttons.png"));
}
