// The waiting view: both box heights as pictures, and show and hide from another thread
// landing on the main queue in call order.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/MessageView.h"

using namespace platform;
using pos::MessageView;

namespace {

// Puts a message view on a screen of a chosen height and checks its frames, the text it shows, and
// that calls made on another thread take effect only once the main queue runs. The fixture resets
// the application around each test, and place() builds a new window under the view and keeps it in
// a member so that it outlives the call. The screen size is global, so the tear-down sets it back
// to 320 x 568.
class MessageViewTest : public ::testing::Test {
protected:
    void SetUp() override { Application::shared().reset(); }
    void TearDown() override {
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
    }
    std::shared_ptr<MessageView> place(double height) {
        // The screen is sized first: the window is made without a size of its own, and the view
        // copies the window's bounds.
        Screen::main().setBounds(Rect(0, 0, 320, height));
        window = std::make_shared<Window>();
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        auto view = std::make_shared<MessageView>(window->bounds());
        window->rootViewController()->view()->addSubview(view);
        return view;
    }
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(MessageViewTest, BoxIsTallerOnTheFourInchPhone) {
    for (double height : {568.0, 480.0}) {
        auto view = place(height);
        const double box = height == 568 ? MessageView::kBoxHeightTall : MessageView::kBoxHeight;
        EXPECT_EQ(view->messageBox->frame(), Rect(15, 30, 290, box));
        // The label's top stays 180 short of the box height, so it moves down by as much as the
        // box grows.
        EXPECT_EQ(view->messageLabel->frame(), Rect(0, box - 180, 290, 30));
        view->showMessage("正在连接刷卡器…");
        ASSERT_TRUE(UIDriver::waitForText("正在连接刷卡器…"));
        EXPECT_TRUE(UIDriver::renderToPNG("message_view_" + std::to_string(static_cast<int>(height)) + ".png"));
    }
}

TEST_F(MessageViewTest, ShowAndHideFromAnotherThreadRunInCallOrder) {
    auto view = place(568);
    view->setHidden(true);
    std::thread caller([view] {
        view->showMessage("第一条");
        view->hideMessage();
        // This last text differs from the first, so waiting for it shows that the hide before it
        // has run too; a hide landing late would leave the view hidden.
        view->showMessage("请刷卡");
    });
    caller.join();
    EXPECT_TRUE(view->isHidden());  // nothing before the main queue runs
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return view->messageLabel->text() == "请刷卡"; }, seconds(10)));
    EXPECT_FALSE(view->isHidden());
    view->hideMessage();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return view->isHidden(); }, seconds(10)));
}
