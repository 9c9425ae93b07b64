// The side menu behind the business summary: its five entries, the log-out question and what
// "注销" clears and keeps, and the entries that open screens by storyboard identifier (or say
// the scene is missing), each closing the menu.
#include <gtest/gtest.h>

#include "app/BizView.h"
#include "app/LoginView.h"
#include "app/RememberedCredentials.h"
#include "app/XRMenuViewController.h"
#include "core/GlobleData.h"
#include "core/MemberShipQuota.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/CheckBoxView.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::GlobleData;
using pos::RememberedCredentials;
using pos::XRMenuViewController;

namespace {

// Drives the side menu inside a real container, navigation stack and window, with shortened time,
// and checks its table, the log-out question and the screens its entries open. The fixture
// prepares a logged-in session with stored credentials and leaves the menu open; a test then
// chooses a row and watches the container, the alert stack and the navigation stack. Session,
// credentials, alerts, clock and storyboard scenes are shared by the whole process, so TearDown
// dismisses alerts, forgets the credentials and restores the clock. Choosing an entry closes the
// menu, so it must be reopened before the next choice.
constexpr double kXRMenuViewControllerTimeScale = 0.1;
// Dividing by the scale gives 600, which a clock scaled by 0.1 brings back to 60.
constexpr double kXRMenuViewControllerWait = 60 / kXRMenuViewControllerTimeScale;
constexpr const char* kXRMenuViewControllerUser = "13800000001";
constexpr const char* kXRMenuViewControllerPassword = "123456";

class XRMenuViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setTimeScale(kXRMenuViewControllerTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        auto global = GlobleData::sharedInstance();
        global->setHasLogin(true);
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. It
        // uses only shared objects, never the fixture's pointers, which are still null at this
        // point.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        // The log-out test expects this quota to be gone afterwards, so it has to be present
        // beforehand.
        global->setMemeberShipQuota(pos::MemberShipQuota(std::string("0000000001_10")));
        auto& defaults = UserDefaults::standard();
        // The remembered login lives in two places: the name and the remember flag in the user
        // defaults, the password in the secret store. All three are set so that a test can tell
        // what logging out clears from what it keeps.
        defaults.setString(RememberedCredentials::kUserNameKey, kXRMenuViewControllerUser);
        defaults.setString(RememberedCredentials::kRememberKey, "1");
        ASSERT_TRUE(SecretStore::shared().setSecret(RememberedCredentials::kPasswordKey, kXRMenuViewControllerPassword));

        // The menu and the summary in their container, as the main screen holds them; the
        // container stands in for the main screen at the root of the stack.
        menu = std::make_shared<XRMenuViewController>();
        // A plain view controller takes the summary's place, as these tests look only at the menu
        // and at what it opens.
        container = pos::SideMenuViewController::initWithMenuViewController(menu, std::make_shared<ViewController>());
        navigation = std::make_shared<NavigationController>(container);
        navigation->setNavigationBarHidden(true, false);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // Opened without animation and then settled, so a test can look for visible text at once.
        container->openMenuAnimated(false, nullptr);
        settle();
    }
    void TearDown() override {
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        // Dismisses from the top, one alert at a time, and waits until that alert is no longer the
        // top one before taking the next. Dismissal may finish only on a later turn of the run
        // loop, so looping without the wait could dismiss the same alert again.
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            waitFor([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
        }
        Application::shared().reset();
        RememberedCredentials::standard().forget();
        platform::Timeout::setRealTime(false);
        Clock::setTimeScale(1);
    }

    // Gives work that is already queued, and work which that queues in turn, up to five passes
    // without waiting for anything later. Results that take time need waitFor instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) RunLoop::main()->runOnce(seconds(0));
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kXRMenuViewControllerWait));
    }
    // Selects the row and then calls the menu's handler directly, so no touch is simulated and the
    // handler has run when this returns.
    void choose(int section, int row) {
        menu->tableView()->selectRow(IndexPath{section, row}, false);
        menu->didSelectRow(*menu->tableView(), IndexPath{section, row});
    }
    void reopen() {
        container->openMenuAnimated(false, nullptr);
        settle();
    }

    std::shared_ptr<XRMenuViewController> menu;
    std::shared_ptr<pos::SideMenuViewController> container;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(XRMenuViewControllerTest, FiveEntriesInFourGroups) {
    auto& table = *menu->tableView();
    ASSERT_EQ(menu->numberOfSections(table), 4);
    const std::vector<std::vector<std::string>> expected = {
        {"注销登录", "修改密码"}, {"参数设置"}, {"版本信息"}, {"需要帮助"}};
    for (int section = 0; section < 4; ++section) {
        // This must be fatal: the row count from the table indexes the expected texts below, and a
        // larger count would read past their end.
        ASSERT_EQ(menu->numberOfRows(table, section), static_cast<int>(expected[section].size()));
        for (int row = 0; row < menu->numberOfRows(table, section); ++row) {
            EXPECT_EQ(menu->cellForRow(table, {section, row})->textLabel()->text(), expected[section][row]);
            EXPECT_TRUE(UIDriver::isTextVisible(expected[section][row])) << expected[section][row];
        }
    }
    EXPECT_TRUE(UIDriver::isTextVisible("设置"));
    EXPECT_EQ(menu->heightForRow(table, {0, 0}), 33);
    EXPECT_EQ(menu->heightForHeader(table, 2), 5);
    // One row past the end of the first group, and one section past the last group, both give no
    // entry.
    EXPECT_FALSE(XRMenuViewController::entry({0, 2}));
    EXPECT_FALSE(XRMenuViewController::entry({4, 0}));
    EXPECT_TRUE(UIDriver::renderToPNG("side_menu.png", window));
}

TEST_F(XRMenuViewControllerTest, LogOutAsksThenReturnsToTheLogInScreen) {
    choose(0, 0);
    // The menu closes at once; the question stays.
    EXPECT_FALSE(container->isOpen());
    ASSERT_TRUE(UIDriver::waitForText(XRMenuViewController::kLogOutTitle, kXRMenuViewControllerWait));
    EXPECT_TRUE(UIDriver::isTextVisible(XRMenuViewController::kLogOutMessage));
    EXPECT_TRUE(UIDriver::renderScreenToPNG("side_menu_log_out_question.png"));

    // "取消" keeps the operator logged in on the main screen.
    ASSERT_TRUE(UIDriver::pressAlertButton(XRMenuViewController::kCancelButton));
    // The checks below wait for the alert to go, so they see the state after "取消" has been
    // handled.
    ASSERT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
    EXPECT_EQ(navigation->viewControllers(), std::vector<std::shared_ptr<ViewController>>{container});
    EXPECT_EQ(RememberedCredentials::standard().userName(), kXRMenuViewControllerUser);
    EXPECT_EQ(RememberedCredentials::standard().password(), kXRMenuViewControllerPassword);
    EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin());

    reopen();
    choose(0, 0);
    ASSERT_TRUE(UIDriver::waitForText(XRMenuViewController::kLogOutTitle, kXRMenuViewControllerWait));
    ASSERT_TRUE(UIDriver::pressAlertButton(XRMenuViewController::kLogOutButton));
    ASSERT_TRUE(
        waitFor([&] { return std::dynamic_pointer_cast<pos::LoginView>(navigation->topViewController()) != nullptr; }));
    // A single controller on the stack means the log-in screen replaced the main screen and was
    // not pushed over it, so there is nothing to go back to.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // Name and password stored empty, the remember choice kept, the session ended.
    const auto credentials = RememberedCredentials::standard();
    EXPECT_EQ(credentials.userName(), "");
    EXPECT_EQ(credentials.password(), "");
    EXPECT_TRUE(credentials.remembering());
    EXPECT_FALSE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_FALSE(GlobleData::sharedInstance()->memeberShipQuota());

    auto login = std::dynamic_pointer_cast<pos::LoginView>(navigation->topViewController());
    // The view is requested and the loop settled before the fields are read, so that the screen
    // has been built and filled from the stored credentials.
    login->view();
    settle();
    EXPECT_EQ(login->loginName()->text(), "");
    EXPECT_EQ(login->loginPass()->text(), "");
    // A ticked box beside two empty fields shows that the kept remember choice reached the new
    // screen.
    EXPECT_TRUE(login->rememberPW()->checked());
    EXPECT_TRUE(UIDriver::renderToPNG("side_menu_logged_out.png", window));
}

// Each screen entry pushes its scene of storyboard "Other" once it is registered; until then it
// says the scene is missing. Either way the menu closes without animation.
TEST_F(XRMenuViewControllerTest, EntriesOpenTheirScenesOrSayTheSceneIsMissing) {
    // Section and row follow the groups checked in the first test: {0, 1} is "修改密码", the second
    // row of the first group.
    const struct {
        int section, row;
        const char* scene;
    } entries[] = {
        {0, 1, "ModifyPsw"},
        {1, 0, "SettingsTableViewController"},
        {2, 0, "AboutViewController"},
        {3, 0, "HelpTableViewController"},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.scene);
        auto board = Storyboard::named("Other");
        // The missing-scene half runs only when the scene cannot be made. Where it is already
        // registered, the loop goes straight to the push, so the test holds in both cases.
        if (!board || !board->instantiateViewController(entry.scene)) {
            reopen();
            choose(entry.section, entry.row);
            EXPECT_FALSE(container->isOpen());
            ASSERT_TRUE(UIDriver::waitForText(XRMenuViewController::kSceneMissingText, kXRMenuViewControllerWait));
            EXPECT_EQ(navigation->viewControllers().size(), 1u);
            pos::ModalAlertViewStack::sharedInstance().alertViews().back()->dismissAlertView();
            ASSERT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
            // The factory holds the controller by shared pointer and returns that same object on
            // each call. Nothing here removes the registration, so it outlasts this test.
            auto scene = std::make_shared<ViewController>();
            Storyboard::registerScene("Other", entry.scene, [scene] { return scene; });
        }
        reopen();
        choose(entry.section, entry.row);
        EXPECT_FALSE(container->isOpen());
        // Two controllers are the container and the pushed scene.
        ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 2; }));
        EXPECT_NE(navigation->topViewController(), container);
        // Popping without animation leaves only the container, so the next entry again counts from
        // one.
        navigation->popToRootViewController(false);
        settle();
    }
}
