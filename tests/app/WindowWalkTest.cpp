// test-shards: 2
// A person at the desktop window under a virtual display (skipped when none starts): the app
// with its embedded peers and the control strip, driven only by mouse clicks, drags and keys
// put into the window's event queue. It logs in by typing (Return moves to the password),
// types the amount on the desktop keyboard, pays with a chip card whose PIN the reader's
// display asks for, signs on the phone (chosen on the strip), types the receipt's phone on the
// turned SMS screen and sees the result; a picture of the window is written at each stop.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "signature/SignView.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/support/TestCards.h"
#include "tests/app/support/StripWindowFixture.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

namespace {

constexpr double kScale = 1.5;

class WindowWalkTest : public pos::test::StripWindowFixture {
protected:
    WindowWalkTest() : StripWindowFixture(kScale) {}
};

}  // namespace

TEST_F(WindowWalkTest, APersonPaysAChipSaleSignedOnThePhoneThroughTheWindow) {
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] { return (login = shown<pos::LoginView>()) != nullptr; }));
    click(centreOf(*login->loginName()));
    ASSERT_TRUE(login->loginName()->isFirstResponder());
    type("13800000001");
    press(DesktopWindow::Key::Return);
    ASSERT_TRUE(login->loginPass()->isFirstResponder()) << "Return moves on to the password";
    type("123456");
    EXPECT_EQ(login->loginName()->text(), "13800000001");
    EXPECT_EQ(login->loginPass()->text(), "123456");
    ASSERT_TRUE(Keyboard::isVisible());
    shot("window-01-login.png");
    press(DesktopWindow::Key::Return);
    ASSERT_FALSE(Keyboard::isVisible());
    std::shared_ptr<pos::MainView> main;
    ASSERT_NO_FATAL_FAILURE(signInThroughTheChooser(main));
    auto pay = main->payVC();
    type("1234");
    press(DesktopWindow::Key::Backspace);
    type("4");
    ASSERT_EQ(pay->num(), "12.34") << "digits and Backspace on the desktop keyboard";
    shot("window-02-keypad.png");

    // The phone takes the signature from this trade on; the chip card goes in.
    clickStrip("签名: 读卡器");
    ASSERT_FALSE(strip->readerSigns());
    click(centreOf(*pay->payBtn()));
    ASSERT_TRUE(waitFor([&] { return stripShows("  请刷卡 / 插卡 / 挥卡"); }));
    clickStrip("插卡 (芯片)");
    ASSERT_TRUE(waitFor([&] { return stripShows("  请输入密码"); }));
    EXPECT_TRUE(stripShows("  金额: 12.34"));
    shot("window-03-reader-pin.png");
    clickStrip("输入密码 123456");

    std::shared_ptr<pos::SignView> sign;
    ASSERT_TRUE(waitFor([&] { return (sign = shown<pos::SignView>()) != nullptr; }));
    const Size turned = DesktopWindow::screenSize();
    EXPECT_GT(turned.width, turned.height) << "the signature screen is shown turned";
    const Point palette = centreOf(*sign->palette());
    drag({palette.x - 120, palette.y - 30}, {palette.x + 120, palette.y + 30});
    shot("window-04-signature.png");
    ASSERT_TRUE(clickText("确认签名"));
    ASSERT_TRUE(waitFor([&] { return shown<pos::ConfirmView>() != nullptr; }));
    ASSERT_TRUE(clickText(pos::ConfirmView::kConfirmTitle));

    std::shared_ptr<pos::SmsView> sms;
    ASSERT_TRUE(waitFor([&] { return (sms = shown<pos::SmsView>()) != nullptr; }));
    type("13800138000");
    shot("window-05-receipt-sms.png");
    ASSERT_TRUE(clickText(pos::SmsView::kSendTitle));
    std::shared_ptr<pos::ResultView> result;
    ASSERT_TRUE(waitFor([&] { return (result = shown<pos::ResultView>()) != nullptr; }));
    EXPECT_EQ(result->tradeResult().returnCode, std::optional<std::string>("00"));
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::normal().pan), 1234);
    shot("window-06-result.png");
    clickStrip("取出卡片");
    EXPECT_TRUE(stripShows("卡: 无 选正常"));
}

// Left alone at the log-in screen, the window shows no new frame; Ctrl+Q closes it.
TEST_F(WindowWalkTest, AnIdleWindowDrawsNothingNewAndCtrlQCloses) {
    desktop->start();
    ASSERT_TRUE(waitFor([&] { return shown<pos::LoginView>() != nullptr && desktop->framesShown() > 0; }));
    // Let the screen settle (the log-in screen's entrance, drawn as slowly as a loaded machine
    // draws it): until a second passes without a new frame, for half a minute at most. Then a
    // second more must bring none.
    auto frames = desktop->framesShown();
    for (int second = 0; second < 30; ++second) {
        RunLoop::main()->runUntil([] { return false; }, seconds(1));
        if (desktop->framesShown() == frames) break;
        frames = desktop->framesShown();
    }
    RunLoop::main()->runUntil([] { return false; }, seconds(1));
    EXPECT_EQ(desktop->framesShown(), frames);
    desktop->queueKey(DesktopWindow::Key::Quit);
    EXPECT_TRUE(waitFor([&] { return desktop->closed(); }));
    desktop->stop();
}
