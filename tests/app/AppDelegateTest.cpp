// Start-up: the window's root is the drawer container with the welcome screen's stack in its
// centre; 2 logical seconds after loading the log-in screen is the stack's only screen; the
// object store is saved on termination, and one that cannot be opened does not stop the app.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/RememberedCredentials.h"
#include "app/ScreenSwitch.h"
#include "app/WelcomeView.h"
#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "core/WebImageCodec.h"
#include "net/http/HXImageResponseSerializer.h"
#include "net/http/MemberSystemManager.h"
#include "platform/app/ObjectStoreStack.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/graphics/Image.h"
#include "platform/network/URLResponse.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/DrawerController.h"

using namespace platform;
using pos::AppDelegate;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        std::filesystem::remove_all(Paths::documents() / AppDelegate::kStoreFile);
        delegate = std::make_shared<AppDelegate>(pos::AppSettings{});
        Application::shared().setDelegate(delegate);
    }
    void TearDown() override {
        Application::shared().reset();
        platform::Timeout::setRealTime(false);
        Clock::setTimeScale(1);
    }
    NavigationController& centre() {
        auto navigation =
            std::dynamic_pointer_cast<NavigationController>(delegate->mainController()->centerViewController());
        EXPECT_TRUE(navigation);
        return *navigation;
    }
    // Real seconds, whatever the clock's scale: drawing and switching screens are real work.
    bool waitFor(const std::function<bool()>& predicate, double realSeconds = 30) {
        return testsupport::runUntilReal(predicate, seconds(realSeconds));
    }
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(AppDelegateTest, LaunchPutsTheWelcomeStackInTheDrawerContainer) {
    ASSERT_TRUE(Application::shared().launch());
    auto window = delegate->window();
    ASSERT_TRUE(window && window->isKeyWindow());
    EXPECT_EQ(window->rootViewController(), delegate->mainController());

    auto drawer = delegate->mainController();
    EXPECT_EQ(drawer->openDrawerGestureModeMask, 0u);
    EXPECT_EQ(drawer->closeDrawerGestureModeMask, 0u);
    EXPECT_FALSE(drawer->showsShadow());
    EXPECT_FALSE(drawer->leftDrawerViewController());
    EXPECT_FALSE(drawer->rightDrawerViewController());

    ASSERT_EQ(centre().viewControllers().size(), 1u);
    EXPECT_EQ(centre().topViewController()->className(), "WelcomeView");
    EXPECT_TRUE(centre().isNavigationBarHidden());
    ASSERT_TRUE(UIDriver::waitForText(pos::GlobleData::kAppVersion, 30 / Clock::timeScale()));

    // The background behind the containers is at the back and cleared by the welcome screen.
    auto background = drawer->view()->viewWithTag(AppDelegate::kBackgroundTag);
    ASSERT_TRUE(background);
    EXPECT_EQ(drawer->view()->subviews().front(), background);
    EXPECT_EQ(background->frame().origin.y, 0);
    EXPECT_EQ(background->backgroundColor().alpha, 0);
    EXPECT_EQ(Application::shared().minimumBackgroundFetchInterval(), Application::fetchIntervalMinimum);
    EXPECT_TRUE(UIDriver::renderToPNG("welcome.png"));
}

// Start-up installs the picture codec: an image answer decodes through the response serializer,
// and a picture becomes JPEG bytes for the image cache and decodes back.
TEST_F(AppDelegateTest, LaunchLetsImageResponsesDecode) {
    pos::WebImageCodec::install(nullptr, nullptr);
    ASSERT_TRUE(Application::shared().launch());
    const auto png = Image::fromPixels(4, 3, std::vector<uint8_t>(4 * 3 * 4, 0xC0))->pngData();
    ASSERT_TRUE(png);
    auto response = std::make_shared<HTTPURLResponse>();
    response->statusCode = 200;
    response->headers["Content-Type"] = "image/png";
    response->deriveFromHeaders();
    pos::HXErrorPtr error;
    const auto decoded = pos::HXImageResponseSerializer::serializer()->responseObjectForResponse(response, *png, &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(decoded.has_value());
    const auto image = std::any_cast<std::shared_ptr<Image>>(decoded);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->pixelHeight(), 3);

    const auto jpeg = pos::WebImageCodec::encodeJPEG(*image);
    ASSERT_TRUE(jpeg && jpeg->size() > 2);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const auto again = pos::WebImageCodec::decode(*jpeg);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixelWidth(), 4);
}

TEST_F(AppDelegateTest, WelcomeGivesWayToTheLogInScreenAfterTwoSeconds) {
    const TimePoint launched = Clock::now();
    ASSERT_TRUE(Application::shared().launch());
    auto welcome = centre().topViewController();
    ASSERT_TRUE(waitFor([&] { return centre().topViewController()->className() == "LoginView"; }));
    EXPECT_GE(toSeconds(Clock::now() - launched), pos::WelcomeView::kShowSeconds);
    ASSERT_EQ(centre().viewControllers().size(), 1u);
    auto slide = std::dynamic_pointer_cast<TransitionAnimation>(
        centre().view()->layer()->animationForKey(pos::ScreenSwitch::kTransitionKey));
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->type, "push");
    EXPECT_EQ(slide->subtype, "fromLeft");
    EXPECT_EQ(slide->duration, 0.3);
    EXPECT_EQ(slide->timingFunction, TimingFunction::EaseInEaseOut);
    // The welcome screen's timer fired once: it is gone and nothing replaces the log-in screen.
    auto login = centre().topViewController();
    RunLoop::main()->runUntil([] { return false; }, seconds(3 * pos::WelcomeView::kShowSeconds));
    EXPECT_EQ(centre().topViewController(), login);
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->mainController());
    EXPECT_TRUE(UIDriver::waitForText("记住密码", 30 / Clock::timeScale()));
    EXPECT_TRUE(UIDriver::renderToPNG("login.png"));
}

// The tall layout is a phone's only: another device with a 568-point screen takes the short one.
TEST_F(AppDelegateTest, WelcomeLayoutFollowsTheScreenHeightOnAPhone) {
    const struct {
        double screenHeight;
        UserInterfaceIdiom idiom;
        double versionY, footerY, backgroundHeight;
    } cases[] = {{568, UserInterfaceIdiom::Phone, 480, 514, 568},
                 {480, UserInterfaceIdiom::Phone, 420, 454, 480},
                 {568, UserInterfaceIdiom::Pad, 420, 454, 480}};
    const Rect original = Screen::main().bounds();
    auto& device = Device::current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenHeight + 1000 * static_cast<int>(c.idiom));
        Application::shared().reset();
        Screen::main().setBounds({0, 0, 320, c.screenHeight});
        device.userInterfaceIdiom = c.idiom;
        delegate = std::make_shared<AppDelegate>(pos::AppSettings{});
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        auto welcome = centre().topViewController();
        ASSERT_TRUE(UIDriver::waitForText(pos::GlobleData::kAppVersion, 30 / Clock::timeScale()));
        const auto& views = welcome->view()->subviews();
        ASSERT_GE(views.size(), 4u);
        const auto last = views.size() - 4;  // background, logo, version, footer: added last
        EXPECT_EQ(views[last]->frame(), Rect(0, 0, 320, c.backgroundHeight));
        EXPECT_EQ(views[last + 1]->frame(), Rect(109, 305, 101, 111));
        EXPECT_EQ(views[last + 2]->frame(), Rect(108, c.versionY, 103, 25));
        EXPECT_EQ(views[last + 3]->frame(), Rect(108, c.footerY, 103, 7));
    }
    device.userInterfaceIdiom = UserInterfaceIdiom::Phone;
    Screen::main().setBounds(original);
}

TEST_F(AppDelegateTest, LaunchPointsTheClientsAtTheSettingsPeers) {
    pos::AppSettings settings;
    settings.tradeHost = "127.0.0.2";
    settings.tradePort = 41001;
    settings.kmsPort = 41002;
    settings.memberBaseURL = "http://127.0.0.3:41003";
    delegate = std::make_shared<AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    auto& host = pos::HostSettings::shared();
    EXPECT_EQ(host.address(), "127.0.0.2");
    EXPECT_EQ(host.tradePort(), 41001);
    EXPECT_EQ(host.keyManagementPort(), 41002);
    EXPECT_EQ(pos::MemberSystemManager::sharedInstance()->serviceURL("/tally/tallyLogin.service"),
              "http://127.0.0.3:41003/tally/tallyLogin.service");
    host.reset();
}

// With the member system back at its first state, the password the log-in remembered would be
// refused: the launch forgets it and keeps the user name.
TEST_F(AppDelegateTest, ALaunchWithTheMemberSystemAfreshForgetsTheRememberedPasswordOnly) {
    for (const bool afresh : {false, true}) {
        SCOPED_TRACE(afresh ? "afresh" : "kept");
        Application::shared().reset();
        auto remembered = pos::RememberedCredentials::standard();
        ASSERT_TRUE(remembered.remember("13800000001", "654321"));
        pos::AppSettings settings;
        settings.memberSystemStartsAfresh = afresh;
        delegate = std::make_shared<AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        EXPECT_EQ(remembered.userName(), "13800000001");
        EXPECT_EQ(remembered.password(), afresh ? std::nullopt : std::optional<std::string>("654321"));
        EXPECT_EQ(remembered.remembering(), !afresh);
    }
}

TEST_F(AppDelegateTest, TerminationCreatesTheStoreFile) {
    ASSERT_TRUE(Application::shared().launch());
    Application::shared().terminate();
    EXPECT_TRUE(std::filesystem::is_regular_file(Paths::documents() / AppDelegate::kStoreFile));
}

TEST_F(AppDelegateTest, AStoreThatCannotBeOpenedIsLoggedAndTheAppGoesOn) {
    // A folder where the store file should be: SQLite cannot open it.
    ASSERT_TRUE(Paths::createPrivateDirectory(Paths::documents() / AppDelegate::kStoreFile / "taken"));
    ASSERT_TRUE(Application::shared().launch());
    delegate->saveContext();
    Application::shared().terminate();
    EXPECT_TRUE(delegate->objectStore().lastError().has_value());
    // Still running: the welcome screen hands over as usual.
    EXPECT_TRUE(waitFor([&] { return centre().topViewController()->className() == "LoginView"; }));
}

// An unsigned call is taken but kept nowhere; a fetch before any sign-in uploads nothing.
TEST_F(AppDelegateTest, OuterDoorsTakeNothingUnsignedOrBeforeTheSignIn) {
    ASSERT_TRUE(Application::shared().launch());
    pos::GlobleData::sharedInstance()->setHasLogin(false);
    EXPECT_TRUE(Application::shared().receiveURL("morvanta://pay?amount=1", "partner"));
    EXPECT_FALSE(pos::GlobleData::sharedInstance()->callinParameter());
    int completions = 0;
    delegate->performFetch(Application::shared(), [&](BackgroundFetchResult result) {
        EXPECT_EQ(result, BackgroundFetchResult::NoData);
        ++completions;
    });
    EXPECT_EQ(completions, 1);
}
