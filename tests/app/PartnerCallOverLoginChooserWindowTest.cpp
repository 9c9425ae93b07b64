// A partner's call taken while the operator's log-in searches for readers or offers its reader
// chooser, with the clicks put into the desktop window's event queue under a virtual display
// (skipped when none starts): the call starts the app again at a new log-in, the old screen's
// search and chooser end with it, the new log-in runs on the reader the call holds, the call is
// answered once, and the reader is free afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/RememberedCredentials.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "sim/partner/PartnerApp.h"
#include "sim/reader/ReaderCard.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "support/ServedCallFiles.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/DesktopWindowSession.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/PopoverListView.h"

using namespace platform;
using sim::PartnerApp;
using testsupport::click;

namespace {

enum class ChooserStep { Search, Chooser };

struct ChooserStepCase {
    ChooserStep step;
    const char* name;
};

constexpr auto kChooserCallBound = std::chrono::seconds(60);
constexpr const char* kChosenReaderName = "R8-EMU-0001";

class PartnerCallOverLoginChooserWindowTest : public ::testing::TestWithParam<ChooserStepCase> {
protected:
    void SetUp() override {
        if (const auto why = testsupport::whyNoDesktopWindow()) GTEST_SKIP() << *why;
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        std::string error;
        ASSERT_TRUE(peers.start(settings, &error)) << error;
        pos::test::removeServedCalls(Paths::documents());
        auto global = pos::GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setHasLogin(false);
        global->setDeviceInfo(std::nullopt);  // the log-in searches and asks for the reader
        ASSERT_TRUE(pos::RememberedCredentials::standard().remember("13800000001", "123456"));
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        partner.install();
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
    }
    void TearDown() override {
        if (!desktop) return;
        waitFor([&] { return !main || (!main->checkInTrade() && !main->partnerTrade()); });
        desktop.reset();
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        Application::shared().reset();
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        pos::RememberedCredentials::standard().forget();
        auto global = pos::GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setDeviceInfo(std::nullopt);
        peers.stop();
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, kChooserCallBound);
    }
    std::shared_ptr<ViewController> top() const {
        auto navigation =
            std::dynamic_pointer_cast<NavigationController>(delegate->mainController()->centerViewController());
        return navigation ? navigation->topViewController() : nullptr;
    }
    std::shared_ptr<pos::LoginView> shownLogin() const {
        auto login = std::dynamic_pointer_cast<pos::LoginView>(top());
        return login && login->appearance() == ViewController::Appearance::Appeared ? login : nullptr;
    }
    static bool searching(const pos::LoginView& login) {
        return login.isMessageShown() && login.messageText().rfind("搜索终端", 0) == 0;
    }
    // Where a click reaches the reader's row of a chooser in the window, once one can be reached.
    std::optional<Point> readerRow() {
        return testsupport::waitForPointOfText(*desktop, kChosenReaderName, kChooserCallBound);
    }

    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    PartnerApp partner;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<pos::MainView> main;
};

}  // namespace

TEST_P(PartnerCallOverLoginChooserWindowTest, TheOldLogInsAttemptEndsAndTheCallRunsOnTheNewOne) {
    std::shared_ptr<pos::LoginView> before;
    ASSERT_TRUE(waitFor([&] { return (before = shownLogin()) != nullptr; }));
    std::optional<Point> button;
    ASSERT_TRUE(waitFor([&] {
        auto found = UIDriver::findByTag(pos::LoginView::kLoginButtonTag);
        return found && (button = DesktopWindow::touchPointOf(*found)).has_value();
    }));
    click(*desktop, *button);
    if (GetParam().step == ChooserStep::Search) {
        ASSERT_TRUE(waitFor([&] { return searching(*before); })) << "the log-in did not search";
    } else {
        ASSERT_TRUE(waitFor([&] { return before->poplistview() != nullptr; })) << "no chooser";
        ASSERT_TRUE(readerRow()) << "the chooser's reader cannot be clicked";
    }
    // The old screen is still held after the call (as a callback or an alert in flight may
    // hold it): what it showed and what it runs must end with its place on the screen, not
    // with its memory.
    std::shared_ptr<pos::LoginView> oldLogin = before;
    std::weak_ptr<pos::PopoverListView> oldChooser = before->poplistview();

    ASSERT_TRUE(partner.open(partner.callURL(PartnerApp::Call{})));
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->callinParameter()) << "the call was not taken";
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] {
        login = shownLogin();
        return login && login != oldLogin;
    }));
    // The old screen shows nothing more: its chooser has left the window, and its search shows
    // none once it ends.
    ASSERT_TRUE(waitFor([&] { return login->poplistview() != nullptr; })) << "the call's log-in asks for no reader";
    if (auto left = oldChooser.lock()) {
        EXPECT_TRUE(waitFor([&] { return left->window() == nullptr; })) << "the old log-in's chooser stayed";
    }
    EXPECT_EQ(oldLogin->poplistview(), nullptr) << "the old log-in shows a chooser";

    // The click on the reader reaches the call's log-in, which signs in and starts the call's
    // trade on the reader; the cardholder cancels on the PIN pad.
    const auto row = readerRow();
    ASSERT_TRUE(row);
    click(*desktop, *row);
    ASSERT_TRUE(waitFor([&] {
        main = std::dynamic_pointer_cast<pos::MainView>(top());
        return main && main->partnerTrade();
    })) << "the call's trade did not start: " << testing::PrintToString(UIDriver::visibleTextLines());
    peers.readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers.readerHandler()->cancelPinOnReader();
    ASSERT_TRUE(waitFor([&] { return !partner.answers().empty(); })) << "the call is never answered";
    waitFor([] { return pos::GlobleData::sharedInstance()->callinParameter() == std::nullopt; });
    // No second answer follows.
    testsupport::waitTakingEvents(*desktop, [] { return false; }, std::chrono::seconds(1));
    ASSERT_EQ(partner.answers().size(), 1u);
    EXPECT_EQ(partner.answers()[0].values.at("result"), "3");
    ASSERT_TRUE(waitFor([&] { return !main->partnerTrade(); }));
    EXPECT_TRUE(waitFor([] { return !pos::ReaderHold::isHeld(); })) << "the reader stays held after the call";
}

INSTANTIATE_TEST_SUITE_P(EveryStepBeforeTheReader, PartnerCallOverLoginChooserWindowTest,
                         ::testing::Values(ChooserStepCase{ChooserStep::Search, "Search"},
                                           ChooserStepCase{ChooserStep::Chooser, "Chooser"}),
                         [](const ::testing::TestParamInfo<ChooserStepCase>& info) { return std::string(info.param.name); });
