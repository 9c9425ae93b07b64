// test-shards: 2
// The control strip beside the desktop window, driven as a person drives it under a virtual
// display (skipped when none starts): clicks on its buttons and keys of the desktop keyboard
// put into the window's event queue. The card button chooses which test card the present
// buttons put on the reader, the PIN is typed digit by digit on the keyboard while the reader
// asks for it (a wrong one too), the PIN key is refused while the reader asks for none, and the
// reader's cancel key ends the card wait.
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
#include "tests/app/support/StripWindowFixture.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

namespace {

class ControlStripWindowTest : public pos::test::StripWindowFixture {
protected:
    void SetUp() override {
        StripWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        controls = strip->controls();
        ASSERT_NO_FATAL_FAILURE(logIn());
    }
    void TearDown() override {
        if (main) waitFor([&] { return !main->checkInTrade(); });
        StripWindowFixture::TearDown();
    }

    void logIn() {
        std::shared_ptr<pos::LoginView> login;
        ASSERT_TRUE(waitFor([&] { return (login = shown<pos::LoginView>()) != nullptr; }));
        login->loginName()->setText("13800000001");
        login->loginPass()->setText("123456");
        ASSERT_NO_FATAL_FAILURE(signInThroughTheChooser(main));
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

    std::vector<pos::ControlStrip::Control> controls;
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

// The strip's PIN key pressed while the reader asks for no PIN takes nothing: the strip says the
// reader is not asking, and the next sale's PIN entry still waits for the cardholder's PIN.
TEST_F(ControlStripWindowTest, ThePinKeyWithNoPinAskedIsRefusedAndTheNextSaleStillAsks) {
    clickStrip("输入密码 123456");
    EXPECT_TRUE(stripShows(pos::ControlStrip::kPinNotAsked));
    shot("strip-pin-not-asked.png");
    ASSERT_NO_FATAL_FAILURE(startSale());
    EXPECT_FALSE(stripShows(pos::ControlStrip::kPinNotAsked)) << "the note went with the reader's display";
    clickStrip("刷卡 (磁条)");
    ASSERT_TRUE(
        waitFor([&] { return stripShows("  请输入密码") || shown<pos::SmsView>() || shown<pos::ResultView>(); }));
    ASSERT_TRUE(stripShows("  请输入密码")) << "the sale went on without asking for the PIN";
    clickStrip("输入密码 123456");
    EXPECT_FALSE(stripShows(pos::ControlStrip::kPinNotAsked));
    auto result = saleResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, std::optional<std::string>("00"));
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::normal().pan), 1234);
    clickStrip("取出卡片");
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
