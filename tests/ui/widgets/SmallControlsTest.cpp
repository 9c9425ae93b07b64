// The struck-through label's line by alignment, and the verify-state field's flag.
#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "ui/widgets/StrikeThroughLabel.h"
#include "ui/widgets/VerifyStateUITextField.h"

using namespace platform;
using pos::StrikeThroughLabel;

namespace {

// The dark run on the label's middle row (white text on white, so only the line is dark).
std::pair<int, int> darkRun(const std::shared_ptr<StrikeThroughLabel>& label, const std::string& png) {
    // Each call puts the label into a new window, so the same label can be drawn again after a
    // change of state.
    auto window = std::make_shared<Window>(Rect(0, 0, 200, 40));
    window->setBackgroundColor(Color::whiteColor());
    window->addSubview(label);
    // At scale 1 a pixel is a point, so the columns found here compare directly with label widths,
    // and row 20 is the middle of the 40-point height.
    auto image = window->renderImage(1);
    image->writePNG(UIDriver::outputPath(png));
    int first = -1, last = -1;
    for (int x = 0; x < 200; ++x)
        if (image->pixel(x, 20).r < 60) {
            if (first < 0) first = x;
            last = x;
        }
    // Both are -1 when no pixel is dark, which the tests read as "no line". Only the outer ends
    // are returned; a gap between them would go unnoticed.
    return {first, last};
}

// The height must stay 40 for the line to fall on the row that darkRun reads, and the text must
// stay white or its glyphs would count as part of the line.
std::shared_ptr<StrikeThroughLabel> makeLabel(const std::string& text, TextAlignment alignment, double width) {
    auto label = std::make_shared<StrikeThroughLabel>(Rect(0, 0, width, 40));
    label->setText(text);
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::systemFont(18));
    label->setTextAlignment(alignment);
    label->setStrikeThroughEnabled(true);
    return label;
}

}  // namespace

TEST(SmallControlsTest, StrikeThroughLineFollowsTheAlignment) {
    const std::string amount = "123.45";
    // The cast drops the fraction, and halving it for the centred case drops more, hence the
    // tolerance of two pixels below.
    const int textWidth = static_cast<int>(TextLayout::sizeOfLine(amount, Font::systemFont(18)).width);
    struct Case {
        TextAlignment alignment;
        double labelWidth;
        int firstX, lastX;
        const char* png;
    };
    // For a text 60 points wide the expected runs would be 0 to 60, 70 to 130 and 140 to 199; 199
    // is the last pixel column of the 200-point label.
    const Case cases[] = {
        {TextAlignment::Left, 200, 0, textWidth, "widgets_strike_left.png"},
        {TextAlignment::Center, 200, 100 - textWidth / 2, 100 + textWidth / 2, "widgets_strike_centre.png"},
        {TextAlignment::Right, 200, 200 - textWidth, 199, "widgets_strike_right.png"},
        // Wider than the label: the line starts left of it and covers it from its left edge.
        {TextAlignment::Right, 30, 0, 29, "widgets_strike_right_narrow.png"},
    };
    for (const auto& c : cases) {
        auto [first, last] = darkRun(makeLabel(amount, c.alignment, c.labelWidth), c.png);
        EXPECT_NEAR(first, c.firstX, 2) << static_cast<int>(c.alignment) << " " << c.labelWidth;
        EXPECT_NEAR(last, c.lastX, 2) << static_cast<int>(c.alignment) << " " << c.labelWidth;
    }
}

TEST(SmallControlsTest, TogglingTheLineKeepsTheTextAndRedraws) {
    auto label = makeLabel("88.00", TextAlignment::Left, 200);
    EXPECT_NE(darkRun(label, "widgets_strike_on.png").first, -1);
    label->setStrikeThroughEnabled(false);
    EXPECT_EQ(label->text(), "88.00");
    EXPECT_FALSE(label->strikeThroughEnabled());
    // The text is white on white, so with the line off the row holds nothing dark.
    EXPECT_EQ(darkRun(label, "widgets_strike_off.png").first, -1);
    label->setStrikeThroughEnabled(true);
    EXPECT_EQ(label->text(), "88.00");
    EXPECT_NE(darkRun(label, "widgets_strike_on_again.png").first, -1);
}

TEST(SmallControlsTest, TextWithALineBreakIsMeasuredAsOneLine) {
    const std::string text = "12.00\n元";
    auto label = makeLabel(text, TextAlignment::Left, 200);
    // Zero lifts the limit on lines, as in UIKit, yet the line is expected to be as long as the
    // whole text measured by sizeOfLine.
    label->setNumberOfLines(0);
    const int oneLine = static_cast<int>(TextLayout::sizeOfLine(text, Font::systemFont(18)).width);
    auto [first, last] = darkRun(label, "widgets_strike_two_lines.png");
    EXPECT_EQ(first, 0);
    EXPECT_NEAR(last, oneLine, 2);
}

TEST(SmallControlsTest, VerifyStateFieldOnlyCarriesTheFormsVerdict) {
    pos::VerifyStateUITextField field(Rect(0, 0, 200, 30));
    EXPECT_FALSE(field.verifyLegal());
    // Setting a text leaves the flag alone: it starts false and changes only through
    // setVerifyLegal, so the form has to set it after its own check.
    field.setText("4400 1234");
    EXPECT_FALSE(field.verifyLegal());
    field.setVerifyLegal(true);
    EXPECT_TRUE(field.verifyLegal());
}
