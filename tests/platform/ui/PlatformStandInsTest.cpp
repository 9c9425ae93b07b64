// Stand-ins the screens lean on: the screen composite of every window by level, section
// header and footer views, per-state title shadows of buttons.
#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Checks drawing and view behaviour by reading pixels, frames and visible text back. One test
// stacks windows of different levels and samples the composite that Application renders, another
// feeds a table from a two-section data source and hides one of its header views, and the last
// follows a button's shadow colour from its state to its title label and into the drawn image. The
// shared Application is reset around each test, since shown windows reach the composite through
// it.
class PlatformStandInsTest : public ::testing::Test {
protected:
    void SetUp() override { Application::shared().reset(); }
    void TearDown() override { Application::shared().reset(); }

    static std::shared_ptr<Window> colouredWindow(const Rect& frame, double level, const Color& colour) {
        auto window = std::make_shared<Window>(frame);
        window->windowLevel = level;
        window->setBackgroundColor(colour);
        return window;
    }
    // Each colour channel may be off by up to 3, which leaves room for rounding when
    // half-transparent black turns 255 into 127 or 128; alpha must be exactly 255.
    static bool near(const Pixel& p, int r, int g, int b) {
        return std::abs(p.r - r) < 4 && std::abs(p.g - g) < 4 && std::abs(p.b - b) < 4 && p.a == 255;
    }
};

// Gives both sections a text header but only section 1 a footer, so one table covers the case with
// a footer view and the case without.
class PlatformStandInsTwoSections : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int) override { return 2; }
    std::string titleForHeader(TableView&, int s) override { return "头" + std::to_string(s); }
    std::shared_ptr<View> viewForFooter(TableView&, int s) override {
        // Returning no view goes with the zero height below: section 0 has no footer, and
        // footerViewForSection(0) is expected to be null.
        if (s != 1) return nullptr;
        auto footer = std::make_shared<View>();
        footer->setBackgroundColor(Color::grayColor());
        return footer;
    }
    double heightForFooter(TableView&, int s) override { return s == 1 ? 30 : 0; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    }
};

}  // namespace

TEST_F(PlatformStandInsTest, ScreenCompositeStacksWindowsByLevelNotByShowOrder) {
    // The alert window is shown first, the application's window after it: the alert still
    // lies on top, and a half-transparent dimming window between them tints what is under it.
    auto alert = colouredWindow(Rect(100, 200, 120, 100), Window::levelAlert, Color::rgb255(0, 0, 255));
    alert->setHidden(false);
    // Black at half opacity over pure red leaves 255 * 0.5, about 128, which is the red value
    // expected wherever this window covers the application's.
    auto dim = colouredWindow(Rect(0, 0, 320, 300), Window::levelAlert - 1, Color::white(0, 0.5));
    dim->setHidden(false);
    auto app = colouredWindow(Rect(0, 0, 320, 568), Window::levelNormal, Color::rgb255(255, 0, 0));
    app->makeKeyAndVisible();

    // At scale 1 a point is a pixel, so the samples below use window coordinates directly.
    auto screen = Application::shared().renderScreen(1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->pixelWidth(), 320);
    EXPECT_EQ(screen->pixelHeight(), 568);
    EXPECT_TRUE(near(screen->pixel(150, 250), 0, 0, 255));  // the alert
    EXPECT_TRUE(near(screen->pixel(10, 10), 128, 0, 0));    // dimmed application
    // The dimming window ends at y 300, so y 400 shows undimmed red.
    EXPECT_TRUE(near(screen->pixel(10, 400), 255, 0, 0));   // below the dimming window
    // The alert spans x 100 to 220, so x 230 at the same height shows the dimmed red.
    EXPECT_TRUE(near(screen->pixel(230, 250), 128, 0, 0));  // beside the alert
    EXPECT_TRUE(UIDriver::renderScreenToPNG("platform_ui_screen_composite.png"));

    // A hidden window leaves the composite; one window's own image is still its size.
    alert->setHidden(true);
    EXPECT_TRUE(near(Application::shared().renderScreen(1)->pixel(150, 250), 128, 0, 0));
    // The window is still hidden here, yet it renders by itself: 120 points at scale 2 give 240
    // pixels.
    auto own = alert->renderImage(2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pixelWidth(), 240);
    EXPECT_TRUE(near(own->pixel(5, 5), 0, 0, 255));
}

TEST_F(PlatformStandInsTest, SectionHeaderAndFooterViewsCanBeHiddenAndShownAgain) {
    auto vc = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    PlatformStandInsTwoSections sections;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 568));
    table->dataSource = &sections;
    table->setDelegate(&sections);
    vc->view()->addSubview(table);
    table->reloadData();

    auto header1 = table->headerViewForSection(1);
    ASSERT_TRUE(header1);
    EXPECT_EQ(header1->frame(), table->rectForHeader(1));
    // A header made from a title keeps its text off the table's left edge.
    ASSERT_EQ(header1->subviews().size(), 1u);
    auto title = std::dynamic_pointer_cast<Label>(header1->subviews().front());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "头1");
    EXPECT_EQ(title->frame().minX(), 15);
    EXPECT_EQ(title->frame().maxX(), header1->bounds().width() - 15);
    EXPECT_EQ(table->footerViewForSection(0), nullptr);
    auto footer1 = table->footerViewForSection(1);
    ASSERT_TRUE(footer1);
    EXPECT_EQ(footer1->frame(), table->rectForFooter(1));
    EXPECT_EQ(table->rectForFooter(1).height(), 30);
    // The sections are 0 and 1, so index 2 is out of range and yields a null view and a null
    // rectangle.
    EXPECT_EQ(table->headerViewForSection(2), nullptr);
    EXPECT_TRUE(table->rectForFooter(2).isNull());

    // Hiding acts on the very view the table shows, so no reload is needed, and the other
    // section's header must stay visible.
    header1->setHidden(true);
    EXPECT_FALSE(UIDriver::isTextVisible("头1"));
    EXPECT_TRUE(UIDriver::isTextVisible("头0"));
    header1->setHidden(false);
    EXPECT_TRUE(UIDriver::isTextVisible("头1"));
}

TEST_F(PlatformStandInsTest, TitleShadowFollowsTheButtonState) {
    auto button = std::make_shared<Button>(Rect(0, 0, 120, 44));
    button->setTitle("重新打印");
    // No shadow colour has been set for any state yet, and the lookup answers with a clear colour.
    EXPECT_TRUE(button->titleShadowColorForState(StateNormal).isClear());
    button->setTitleShadowColor(Color::blackColor());
    button->setTitleShadowColor(Color::rgb255(255, 0, 0), StateHighlighted);
    struct Case {
        unsigned state;
        Color expected;
    };
    const Case cases[] = {
        {StateNormal, Color::blackColor()},
        {StateHighlighted, Color::rgb255(255, 0, 0)},
        {StateDisabled, Color::blackColor()},  // falls back to normal
        {StateSelected, Color::blackColor()},
    };
    for (const auto& c : cases) EXPECT_EQ(button->titleShadowColorForState(c.state), c.expected) << c.state;
    // The label carries the colour of the current state, so it must change with setHighlighted
    // without a new call to the colour setter.
    EXPECT_EQ(button->titleLabel()->shadowColor, Color::blackColor());
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel()->shadowColor, Color::rgb255(255, 0, 0));
    button->setHighlighted(false);
    EXPECT_EQ(button->titleLabel()->shadowColor, Color::blackColor());

    // White title on white: only the shadow shows, so the drawn title has dark pixels.
    button->setBackgroundColor(Color::whiteColor());
    // The offset moves the shadow out from under the white glyphs, which would otherwise cover it.
    button->titleLabel()->shadowOffset = {2, 2};
    auto window = std::make_shared<Window>(Rect(0, 0, 120, 44));
    window->addSubview(button);
    auto image = window->renderImage(1);
    // White has a red value of 255, so pixels below 100 can come only from the black shadow; more
    // than 20 of them show that it was drawn.
    int dark = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 120; ++x)
            if (image->pixel(x, y).r < 100) ++dark;
    EXPECT_GT(dark, 20);
}
