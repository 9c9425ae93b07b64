// The reader's firmware loading from the version screen holds the reader: a person who goes
// back to the keypad during the load and pays, through the desktop window's event queue under a
// virtual display (skipped when none starts), is told at once that a trade runs; no sale starts
// beside the load, which ends as it would alone. The update server holds the package's answer
// open while the person pays, so the load is still running whatever the machine's pace.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AboutViewController.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "core/GlobleData.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/update/UpdateServer.h"
#include "tests/app/support/StripWindowFixture.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/ReaderRoad.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"

using namespace platform;

namespace {

class FirmwareLoadWindowTest : public pos::test::StripWindowFixture {
protected:
    // The navigation bar's back button: its title starts with "‹" (a line joins a row's texts
    // with " | ").
    static std::shared_ptr<View> backButton() {
        for (const auto& line : UIDriver::visibleTextLines()) {
            if (line.rfind("‹", 0) == 0) return UIDriver::findByText(line.substr(0, line.find(" | ")));
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(FirmwareLoadWindowTest, AKeypadSaleDuringTheLoadIsRefusedWithWordsAndTheLoadEndsWhole) {
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] { return (login = shown<pos::LoginView>()) != nullptr; }));
    click(centreOf(*login->loginName()));
    type("13800000001");
    press(DesktopWindow::Key::Return);
    type("123456");
    press(DesktopWindow::Key::Return);
    std::shared_ptr<pos::MainView> main;
    ASSERT_NO_FATAL_FAILURE(signInThroughTheChooser(main));

    // The version screen, over the main screen as the menu's "版本信息" puts it.
    auto about = std::dynamic_pointer_cast<pos::AboutViewController>(
        Storyboard::named("Other")->instantiateViewController(pos::AboutViewController::kScene));
    ASSERT_TRUE(about);
    main->navigationController()->pushViewController(about, false);
    ASSERT_TRUE(waitFor([&] { return top() == about && !about->isChecking(); }));
    ASSERT_TRUE(clickText(pos::AboutViewController::kCheckFirmwareTitle));
    ASSERT_TRUE(waitFor([] { return UIDriver::findByText("更新") != nullptr; })) << "no firmware offered";
    const auto firmwareBefore = peers.readerHandler()->softwareVersions();
    auto* server = peers.updateServer();
    ASSERT_TRUE(server);
    // Ends (letting the answer go) when the test does, passed or failed.
    auto hold = std::make_unique<sim::UpdateServer::PackageHold>(*server);
    ASSERT_TRUE(clickText("更新"));
    ASSERT_TRUE(waitFor([&] { return server->heldAnswers() == 1; })) << "the load did not ask for the package";

    const size_t sales = peers.paymentHost()->journal().messagesOfType(pos::ConsumeTrade::kTradeType, "in").size();
    // The offer's alert may still be fading out over the bar.
    std::shared_ptr<View> back;
    ASSERT_TRUE(waitFor([&] { return (back = backButton()) != nullptr; })) << "no back button on the version screen";
    click(centreOf(*back));
    ASSERT_TRUE(waitFor([&] { return top() == main; }));
    auto pay = main->payVC();
    click(centreOf(*main->tabButton(pos::MainView::kPayTab)));
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*pay->payBtn()).has_value(); }))
        << "the keypad takes no click";
    for (const char key : std::string("1234")) {
        for (const auto& button : pay->numBtns()) {
            if (pos::NumberKey::keyForTag(button->tag()) == std::string(1, key)) click(centreOf(*button));
        }
    }
    ASSERT_EQ(pay->num(), "12.34");
    click(centreOf(*pay->payBtn()));
    EXPECT_TRUE(waitFor([] { return UIDriver::isTextVisible(pos::ReaderRoad::kBusyText); }))
        << "the sale was not refused with words";
    EXPECT_FALSE(pay->consumeTrade()) << "a sale started beside the load";
    ASSERT_EQ(server->heldAnswers(), 1) << "the load stopped waiting for its package";
    ASSERT_FALSE(pos::GlobleData::sharedInstance()->isIDLE()) << "the load gave the reader back before its package";
    hold.reset();

    // The version screen is gone: the load's end shows as the reader given back, running the
    // new firmware.
    ASSERT_TRUE(waitFor([] { return pos::GlobleData::sharedInstance()->isIDLE(); }))
        << "the load did not give the reader back";
    EXPECT_NE(peers.readerHandler()->softwareVersions(), firmwareBefore) << "the load did not end whole";
    EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(pos::ConsumeTrade::kTradeType, "in").size(), sales);
}
