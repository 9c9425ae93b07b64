// The layer effects set the layer's values; the one-button alert closes on its button and
// reports nothing.
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/UIHelpers.h"
#include "ui/widgets/ViewLayerEffects.h"

using namespace platform;

// Two independent cases: one reads values back from a view's layer after the effect calls, the
// other drives alerts through a real window and run loop. The alert case depends on order, since a
// key window must be up before an alert is shown, and each alert must be gone before the next
// check. Application and clock state is shared, so that case sets it first and puts it back last.
TEST(ViewLayerEffectsTest, EachCallSetsTheLayersValues) {
    View view(Rect(0, 0, 100, 40));
    pos::ViewLayerEffects::setCornerRadius(view, 6);
    pos::ViewLayerEffects::setBorder(view, Color::redColor(), 1.5);
    pos::ViewLayerEffects::setShadow(view, Color::blackColor(), 0.3, Size{0, 2}, 4);
    const Layer& layer = *view.layer();
    EXPECT_EQ(layer.cornerRadius, 6);
    EXPECT_EQ(layer.borderColor, Color::redColor());
    EXPECT_EQ(layer.borderWidth, 1.5);
    EXPECT_EQ(layer.shadowColor, Color::blackColor());
    // The cast is needed because 0.3 has no exact binary form, so its float and double values
    // differ; 1.5 above is exact in both.
    EXPECT_EQ(layer.shadowOpacity, static_cast<float>(0.3));
    EXPECT_EQ(layer.shadowOffset, (Size{0, 2}));
    EXPECT_EQ(layer.shadowRadius, 4);
}

TEST(UIHelpersTest, OneButtonAlertClosesOnItsButtonAndLeavesTheScreenAsItWas) {
    Application::shared().reset();
    Clock::setTimeScale(0.05);
    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();

    // Held weakly so the test does not keep the window alive; expired() below then proves that
    // closing released it.
    std::weak_ptr<Window> alertWindow = pos::UIHelpers::showAlertWithTitle("提示", std::string("余额不足"), "知道了");
    // At scale 0.05 the timeout passed is 30 / 0.05 = 600.
    ASSERT_TRUE(UIDriver::waitForText("余额不足", 30 / Clock::timeScale()));  // 30 real seconds
    EXPECT_TRUE(UIDriver::isTextVisible("提示"));
    EXPECT_EQ(alertWindow.lock()->windowLevel, Window::levelAlert);
    EXPECT_TRUE(UIDriver::renderScreenToPNG("simple_alert.png"));
    ASSERT_TRUE(UIDriver::pressAlertButton("知道了"));
    ASSERT_TRUE(testsupport::runUntilReal([&] { return alertWindow.expired(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(UIDriver::isTextVisible("余额不足"));
    EXPECT_EQ(UIDriver::windowsTopFirst().front(), window);

    // Without a message the button reads the "OK" text of the strings table.
    std::weak_ptr<Window> plain = pos::UIHelpers::showAlertWithTitle("完成");
    ASSERT_TRUE(UIDriver::waitForText("完成", 30 / Clock::timeScale()));
    // Looked up rather than spelled out, so the press matches whatever language the bundle
    // resolves to.
    ASSERT_TRUE(UIDriver::pressAlertButton(Bundle::main().localizedString("OK", "")));
    ASSERT_TRUE(testsupport::runUntilReal([&] { return plain.expired(); }, std::chrono::seconds(30)));
    Application::shared().reset();
    Clock::setTimeScale(1);
}
