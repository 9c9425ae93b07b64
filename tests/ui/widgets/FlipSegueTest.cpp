// The flip segues replace the top screen and keep the stack's depth, and the stack takes no
// touch while it turns over; the no-separator cell keeps only its content view.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/FlipFromLeftPushSegue.h"
#include "ui/widgets/FlipFromRightPushSegue.h"
#include "ui/widgets/LayerRuntimeAttributes.h"
#include "ui/widgets/NoSeparatorLabelCell.h"

using namespace platform;

namespace {

// Runs the flip segues on a real navigation stack in a key window, then checks a table cell and a
// layer colour setter that need no window. The fixture puts two screens on the stack, and a segue
// swaps the upper one for its destination. The stack changes as soon as perform returns, while
// touches come back later, when the main run loop has turned over the animation. The application
// is reset before and after a test because it is shared by the whole process.
class FlipSegueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        window = std::make_shared<Window>();
        navigation = std::make_shared<NavigationController>(first);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Pushed without animation, so the stack already holds {first, second} when a test starts
        // its own flip.
        navigation->pushViewController(second, false);
    }
    void TearDown() override { Application::shared().reset(); }
    std::shared_ptr<ViewController> first = std::make_shared<ViewController>();
    std::shared_ptr<ViewController> second = std::make_shared<ViewController>();
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> navigation;
};

}  // namespace

TEST_F(FlipSegueTest, EachFlipReplacesTheTopScreenAndKeepsTheDepth) {
    auto third = std::make_shared<ViewController>();
    pos::FlipFromRightPushSegue right("flip", second, third, SegueKind::Custom);
    right.perform();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{first, third}));

    auto fourth = std::make_shared<ViewController>();
    // The source must be the screen now on top, which is third after the first flip; the depth
    // stays 2.
    pos::FlipFromLeftPushSegue left("back", third, fourth, SegueKind::Custom);
    left.perform();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{first, fourth}));
    EXPECT_EQ(fourth->view()->window(), window.get());
}

// While the stack turns over, a click meant for the screen that was there reaches nothing.
TEST_F(FlipSegueTest, TheStackTakesNoTouchUntilTheFlipIsOver) {
    auto third = std::make_shared<ViewController>();
    auto button = std::make_shared<Button>(Rect(40, 300, 80, 50));
    third->view()->addSubview(button);
    pos::FlipFromRightPushSegue right("flip", second, third, SegueKind::Custom);
    right.perform();
    // Laying out first gives the button its place in the window, so the missing touch point below
    // comes from the flip and not from pending layout.
    window->layoutIfNeeded();
    EXPECT_FALSE(DesktopWindow::touchPointOf(*button)) << "a touch reached the screen while the stack turned over";
    // The loop has to run for the flip to end; the wait stops as soon as the button can be
    // touched, or fails after 10 seconds.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return DesktopWindow::touchPointOf(*button).has_value(); }, seconds(10)))
        << "the screen took no touch once the flip was over";
}

TEST(NoSeparatorLabelCellTest, KeepsOnlyItsContentView) {
    pos::NoSeparatorLabelCell cell(TableViewCellStyle::Default, "plain");
    auto separator = std::make_shared<View>(Rect(0, 43, 320, 1));
    // The cell refuses direct children other than its content view, so the added line ends up
    // without a superview.
    cell.addSubview(separator);
    EXPECT_EQ(separator->superview(), nullptr);
    ASSERT_EQ(cell.subviews().size(), 1u);
    EXPECT_EQ(cell.subviews()[0], cell.contentView());
    cell.textLabel()->setText("文字");
    // The label still works because it sits inside the content view, which the refusal does not
    // touch.
    EXPECT_EQ(cell.textLabel()->superview(), cell.contentView().get());
}

TEST(LayerRuntimeAttributesTest, BorderColourComesFromTheColourValue) {
    Layer layer;
    pos::LayerRuntimeAttributes::setBorderColorFromUIColor(layer, Color::rgb255(234, 234, 234));
    EXPECT_EQ(layer.borderColor, Color::rgb255(234, 234, 234));
}
