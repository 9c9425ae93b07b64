// A screen that comes over another: the field being edited below gives up the keyboard, and
// the screen going under takes no second tap while it leaves.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// A screen with one text field and one button at the top.
class CoveredFormScreen : public ViewController {
public:
    void viewDidLoad() override {
        field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
        view()->addSubview(field);
        button = std::make_shared<Button>(Rect(20, 200, 280, 44));
        button->setTitle("下一步");
        view()->addSubview(button);
    }
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> button;
};

class CoveringScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        open();
    }
    // A new form at the root of a navigation stack in a new key window.
    void open() {
        form = std::make_shared<CoveredFormScreen>();
        navigation = std::make_shared<NavigationController>(form);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    void editField() {
        ASSERT_TRUE(UIDriver::type(form->field, "第一医院"));
        ASSERT_TRUE(form->field->isFirstResponder());
        ASSERT_TRUE(Keyboard::isVisible());
    }

public:
    std::shared_ptr<CoveredFormScreen> form;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(CoveringScreenTest, AScreenPushedOrPresentedOverAnEditedFieldTakesTheKeyboardAway) {
    const struct {
        const char* how;
        std::function<void(CoveringScreenTest&)> cover;
    } cases[] = {
        {"pushed", [](CoveringScreenTest& t) { t.navigation->pushViewController(std::make_shared<ViewController>(), true); }},
        {"presented", [](CoveringScreenTest& t) { t.form->presentViewController(std::make_shared<ViewController>(), true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        open();
        editField();
        c.cover(*this);
        EXPECT_FALSE(form->field->isFirstResponder());
        EXPECT_FALSE(Keyboard::isVisible());
        EXPECT_EQ(form->field->text(), "第一医院");
        navigation->finishTransition();
    }
}

// An alert asks about the screen below it: the edit goes on under it.
TEST_F(CoveringScreenTest, AnAlertLeavesTheEditAsItWas) {
    editField();
    auto alert = AlertController::create("提示", "", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::withTitle("确定", AlertActionStyle::Default, nullptr));
    form->presentViewController(alert, false);
    EXPECT_TRUE(form->field->isFirstResponder());
}

TEST_F(CoveringScreenTest, ASecondTapOnAButtonWhoseScreenIsLeavingDoesNothing) {
    Clock::setTimeScale(0.05);
    int pushes = 0;
    form->view();
    form->button->addTarget(
        this,
        [&](Control&) {
            ++pushes;
            navigation->pushViewController(std::make_shared<ViewController>(), true);
        },
        TouchUpInside);
    ASSERT_TRUE(UIDriver::tap(form->button));
    // The second tap lands during the slide (a plain tap waits for it to come to rest).
    ASSERT_TRUE(UIDriver::tapAtOnce(form->button));
    EXPECT_EQ(pushes, 1);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return form->appearance() == ViewController::Appearance::Disappeared; },
                                          seconds(600)));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    // Once the screen it opened is gone, the button acts again.
    navigation->popViewController(false);
    window->layoutIfNeeded();
    ASSERT_TRUE(UIDriver::tap(form->button));
    EXPECT_EQ(pushes, 2);
    navigation->finishTransition();
}
