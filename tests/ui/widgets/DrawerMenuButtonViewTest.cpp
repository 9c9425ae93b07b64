// The drawn menu button: colours per state, its pictures normal and highlighted, and the bar
// item around it or around the template image.
#include <gtest/gtest.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIDriver.h"
#include "ui/widgets/DrawerBarButtonItem.h"
#include "ui/widgets/DrawerMenuButtonView.h"

using namespace platform;
using pos::DrawerBarButtonItem;
using pos::DrawerMenuButtonView;

namespace {

// Checks the drawn menu button on its own, then as the content of a bar item. The helper paints a
// dark backing at 4 pixels per point and calls drawRect directly, so the pictures need no window
// and pixel positions are points times 4. The bar item tests follow a tap from the inner button to
// the target and compare that form with the one that carries a template image.
std::shared_ptr<Image> renderOnDark(View& view) {
    auto context = GraphicsContext::makeImageContext(view.bounds().size, true, 4);
    context->setFillColor(Color::rgb255(40, 60, 90));
    context->fillRect(view.bounds());
    view.drawRect(*context, view.bounds());
    return context->makeImage();
}

}  // namespace

TEST(DrawerMenuButtonViewTest, ColoursExistForNormalAndHighlightedOnly) {
    DrawerMenuButtonView button(Rect(0, 0, 26, 26));
    EXPECT_FLOAT_EQ(button.menuButtonColorForState(StateNormal)->alpha, 0.9f);
    EXPECT_FLOAT_EQ(button.menuButtonColorForState(StateHighlighted)->red, 139.0f / 255);
    EXPECT_FLOAT_EQ(button.shadowColorForState(StateHighlighted)->alpha, 0.2f);
    // A state without a colour slot reads back as empty, so callers must test the result before
    // dereferencing it, and setting such a state has no effect.
    EXPECT_FALSE(button.menuButtonColorForState(StateSelected));
    EXPECT_FALSE(button.shadowColorForState(StateDisabled));
    button.setMenuButtonColor(Color::redColor(), StateSelected);  // stores nothing
    EXPECT_FALSE(button.menuButtonColorForState(StateSelected));
    button.setMenuButtonColor(Color::redColor(), StateNormal);
    EXPECT_EQ(*button.menuButtonColorForState(StateNormal), Color::redColor());
}

TEST(DrawerMenuButtonViewTest, PicturesOfTheNormalAndHighlightedButton) {
    DrawerMenuButtonView button(Rect(0, 0, 50, 50));
    // The same button is drawn twice, so the normal picture has to be taken before the highlight
    // is switched on.
    auto normal = renderOnDark(button);
    button.setHighlighted(true);
    auto highlighted = renderOnDark(button);
    ASSERT_TRUE(normal && highlighted);
    EXPECT_TRUE(normal->writePNG(UIDriver::outputPath("menu_button_normal.png")));
    EXPECT_TRUE(highlighted->writePNG(UIDriver::outputPath("menu_button_highlighted.png")));
    // The middle of the second bar (0.40 H + half a bar) is lighter when normal.
    auto lum = [](const Image& image, int x, int y) {
        auto px = image.pixel(x, y);
        return px.r + px.g + px.b;
    };
    // The 50-point button is 200 pixels high here, so 0.48 of its height falls at about row 96,
    // and x = 100 is the middle column.
    const int x = 25 * 4, y = static_cast<int>((0.40 + 0.08) * 50 * 4);
    EXPECT_GT(lum(*normal, x, y), lum(*highlighted, x, y));
    // Between bars (0.34 H) the background shows.
    EXPECT_NEAR(lum(*normal, x, static_cast<int>(0.34 * 50 * 4)), 40 + 60 + 90, 6);
}

TEST(DrawerMenuButtonViewTest, BarItemUsesTheDrawnButtonOnOlderSystemsAndTheImageOnNewerOnes) {
    int taps = 0;
    BarButtonItem* sender = nullptr;
    // The second argument selects the form: 993.9 gives the drawn button, while leaving it out
    // below gives the image.
    auto older = DrawerBarButtonItem::initWithTarget([&](BarButtonItem& s) { ++taps, sender = &s; }, 993.9);
    ASSERT_TRUE(older->buttonView);
    EXPECT_EQ(older->customView, older->buttonView);
    EXPECT_EQ(older->buttonView->frame(), Rect(0, 0, 26, 26));
    // A touch on the inner button must arrive as a tap of the bar item, so the sender is the item
    // and not the button.
    older->buttonView->sendActionsForControlEvents(TouchUpInside);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(sender, older.get());
    older->setMenuButtonColor(Color::blackColor(), StateHighlighted);
    EXPECT_EQ(*older->buttonView->menuButtonColorForState(StateHighlighted), Color::blackColor());

    auto newer = DrawerBarButtonItem::initWithTarget([&](BarButtonItem&) { ++taps; });
    EXPECT_FALSE(newer->buttonView);
    EXPECT_EQ(newer->image, DrawerBarButtonItem::drawerButtonItemImage());
    // Without a drawn button there is nothing to hold state colours, so the lookup comes back
    // empty.
    EXPECT_FALSE(newer->menuButtonColorForState(StateNormal));
    newer->trigger();
    EXPECT_EQ(taps, 2);
    auto image = DrawerBarButtonItem::drawerButtonItemImage();
    EXPECT_EQ(image->size(), (Size{26, 26}));
    EXPECT_TRUE(image->writePNG(UIDriver::outputPath("menu_template_image.png")));
}
