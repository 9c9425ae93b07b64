// The control strip beside the desktop window, driven as a person drives it under a virtual
// display (skipped when none starts): clicks on its buttons and keys of the desktop keyboard
// put into the window's event queue. The card button chooses which test card the present
// buttons put on the reader, the PIN is typed digit by digit on the keyboard while the reader
// asks for it (a wrong one too), and the reader's cancel key ends the card wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "tests/support/VirtualDisplay.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

namespace {

constexpr double kStripWindowWait = 60;

class ControlStripWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* display = test::sharedVirtualDisplay();
        if (!display) GTEST_SKIP() << "Xvfb could not start";
        setenv("DISPLAY", display->name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        std::string error;
        ASSERT_TRUE(peers.start(settings, &error)) << error;
        auto global = pos::GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setHasLogin(false);
        global->setDeviceInfo(std::nullopt);  // the reader is chosen from the list every time
        Application::shared().reset();
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        strip = std::make_unique<pos::ControlStrip>(peers);
        controls = strip->controls();
        std::vector<DesktopWindow::StripButton> buttons;
        for (auto& control : controls) buttons.push_back({control.title, control.action, control.currentTitle});
        DesktopWindow::setControlStrip(std::move(buttons));
        DesktopWindow::setStripStatus([this] { return strip->statusLines(); });
        desktop = DesktopWindow::open(1);
        DesktopWindow::setControlStrip({});
        ASSERT_TRUE(desktop);
        ASSERT_NO_FATAL_FAILURE(logIn());
    }
    void TearDown() override {
        if (main) waitFor([&] { return !main->checkInTrade(); });
        desktop.reset();
        DesktopWindow::setStripStatus(nullptr);
        strip.reset();
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        Application::shared().reset();
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        peers.stop();
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(
            [&] {
                if (desktop) desktop->pumpEvents();
                return predicate();
            },
            seconds(kStripWindowWait));
    }
    std::shared_ptr<ViewController> top() {
        auto drawer = delegate->mainController();
        auto* navigation = drawer ? dynamic_cast<NavigationController*>(drawer->centerViewController().get()) : nullptr;
        return navigation ? navigation->topViewController() : nullptr;
    }
    template <typename Screen>
    std::shared_ptr<Screen> shown() {
        auto screen = std::dynamic_pointer_cast<Screen>(top());
        return screen && screen->appearance() == ViewController::Appearance::Appeared ? screen : nullptr;
    }
    void click(Point p) {
        desktop->queueMouse(DesktopWindow::MouseAction::Press, p);
        desktop->queueMouse(DesktopWindow::MouseAction::Release, p);
        desktop->pumpEvents();
    }
    Point centreOf(View& view) {
        Window* window = view.window();
        const Rect b = view.bounds();
        return view.convertPointTo({b.midX(), b.midY()}, window) +
               DesktopWindow::windowOrigin(*window, DesktopWindow::screenSize());
    }
    bool clickText(const std::string& text) {
        auto view = UIDriver::findByText(text);
        if (!view) return false;
        click(centreOf(*view));
        return true;
    }
    // The strip's button that shows this title now; its action has run once this returns.
    void clickStrip(const std::string& title) {
        const auto at = std::find_if(controls.begin(), controls.end(), [&](const auto& c) {
            return (c.currentTitle ? c.currentTitle() : c.title) == title;
        });
        ASSERT_NE(at, controls.end()) << title;
        const auto frames = DesktopWindow::stripButtonFrames(DesktopWindow::screenSize(), controls.size());
        click(frames[static_cast<size_t>(at - controls.begin())].center());
        RunLoop::main()->runOnce(seconds(0));
    }
    void type(const std::string& text) {
        desktop->queueText(text);
        desktop->pumpEvents();
    }
    void press(DesktopWindow::Key key) {
        desktop->queueKey(key);
        desktop->pumpEvents();
    }
    void shot(const std::string& name) {
        desktop->presentFrame();
        auto picture = desktop->screenshot();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->writePNG(UIDriver::outputPath(name)));
    }
    bool stripShows(const std::string& line) {
        const auto lines = strip->statusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    void logIn() {
        std::shared_ptr<pos::LoginView> login;
        ASSERT_TRUE(waitFor([&] { return (login = shown<pos::LoginView>()) != nullptr; }));
        login->loginName()->setText("13800000001");
        login->loginPass()->setText("123456");
        ASSERT_TRUE(clickText("登录"));
        ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible("R8-EMU-0001"); }));
        ASSERT_TRUE(clickText("R8-EMU-0001"));
        std::shared_ptr<pos::ResultView> result;
        ASSERT_TRUE(waitFor([&] { return (result = shown<pos::ResultView>()) != nullptr; }));
        ASSERT_EQ(result->tradeResult().returnCode, std::optional<std::string>("00"));
        click(centreOf(*result->backBtn()));
        ASSERT_TRUE(waitFor([&] { return (main = shown<pos::MainView>()) != nullptr; }));
    }
    // Keys 12.34 on the desktop keyboard and pays; the reader then waits for a card.
    void startSale() {
        auto pay = main->payVC();
        for (int i = 0; i < 8 && !pay->num().empty() && pay->num() != "0.00"; ++i) press(DesktopWindow::Key::Backspace);
        type("1234");
        ASSERT_EQ(pay->num(), "12.34");
        click(centreOf(*pay->payBtn()));
        ASSERT_TRUE(waitFor([&] { return stripShows("  请刷卡 / 插卡 / 挥卡"); }));
    }
    // The sale's result screen, once shown; the SMS receipt it asks for on the way is declined.
    std::shared_ptr<pos::ResultView> saleResult() {
        std::shared_ptr<pos::ResultView> result;
        EXPECT_TRUE(waitFor([&] {
            if (shown<pos::SmsView>()) (void)clickText(pos::SmsView::kDeclineTitle);
            result = shown<pos::ResultView>();
            return result && result->tradeResult().transactionType == 901;
        })) << (top() ? top()->className() : std::string("no screen"));
        return result;
    }

    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::unique_ptr<pos::ControlStrip> strip;
    std::vector<pos::ControlStrip::Control> controls;
    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<pos::MainView> main;
};

}  // namespace

// While the reader asks for the PIN, the keyboard's digits are the cardholder's: they show as
// stars on the reader's display (Backspace takes one off), leave the phone's amount alone, and
// Return gives them to the reader. A wrong PIN is declined by the host and nothing is paid.
TEST_F(ControlStripWindowTest, APinTypedOnTheKeyboardGoesToTheReaderAndAWrongOneIsDeclined) {
    ASSERT_NO_FATAL_FAILURE(startSale());
    clickStrip("刷卡 (磁条)");
    ASSERT_TRUE(waitFor([&] { return stripShows("  请输入密码"); }));
    const std::string amountShown = main->payVC()->num();
    type("65432");
    press(DesktopWindow::Key::Backspace);
    type("2");
    type("1");
    EXPECT_TRUE(stripShows("  [ ****** ]"));
    shot("strip-keyboard-pin.png");
    EXPECT_EQ(main->payVC()->num(), amountShown) << "the digits went to the reader, not to the keypad";
    press(DesktopWindow::Key::Return);

    auto result = saleResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, std::optional<std::string>(sim::HostCode::kWrongPin));
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::normal().pan), 0);
    EXPECT_TRUE(stripShows("读卡器上: 正常"));
    clickStrip("取出卡片");
    EXPECT_TRUE(stripShows("卡: 无 选正常"));
}

// The card button goes through the test cards and says which one is chosen; the present
// buttons put that one on the reader, and the host answers for it. The reader's cancel key
// ends a card wait: the sale fails as cancelled on the reader.
TEST_F(ControlStripWindowTest, TheChosenCardIsPresentedAndTheReaderCancelEndsTheCardWait) {
    const std::string labels[] = {"卡: 正常", "卡: 挂失", "卡: 过期", "卡: 余额10元", "卡: 正常", "卡: 挂失"};
    for (size_t i = 0; i + 1 < std::size(labels); ++i) {
        ASSERT_EQ(controls[0].currentTitle(), labels[i]);
        clickStrip(labels[i]);
    }
    ASSERT_EQ(controls[0].currentTitle(), "卡: 挂失");
    EXPECT_TRUE(stripShows("卡: 无 选挂失"));

    ASSERT_NO_FATAL_FAILURE(startSale());
    clickStrip("插卡 (芯片)");
    ASSERT_TRUE(waitFor([&] { return stripShows("  请输入密码"); }));
    EXPECT_TRUE(stripShows("读卡器上: 挂失"));
    shot("strip-lost-card.png");
    type("123456");
    press(DesktopWindow::Key::Return);
    auto result = saleResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, std::optional<std::string>(sim::HostCode::kLostCard));
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::lost().pan), 0);
    clickStrip("取出卡片");
    click(centreOf(*result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return shown<pos::MainView>() != nullptr; }));

    ASSERT_NO_FATAL_FAILURE(startSale());
    clickStrip("读卡器取消");
    result = saleResult();
    ASSERT_TRUE(result);
    std::string code = result->tradeResult().returnCode.value_or("");
    std::transform(code.begin(), code.end(), code.begin(), ::toupper);
    EXPECT_EQ(code, "<8E11>");
    EXPECT_FALSE(peers.readerHandler()->hasCard());
}
