// A partner's call taken while a screen shows something in a window of its own or on the
// window (the records' void and refund dialogs, the manager check's busy message, a picker's
// sheet), with the clicks and keys put into the desktop window's event queue under a virtual
// display (skipped when none starts): the call starts the app again at the log-in, what the old
// screen showed leaves with it, a click and keys where it stood reach nothing that is gone, and
// the log-in takes clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/member/MemberServer.h"
#include "sim/partner/PartnerApp.h"
#include "tests/support/DesktopClicks.h"
#include "tests/app/support/PartnerCallWindowSuite.h"
#include "tests/support/DesktopWindowSession.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradsView.h"
#include "ui/trade/TradsVoidRefund.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/Pickers/PickerActionSheet.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using testsupport::click;

namespace {

enum class Shown { VoidDialog, RefundDialog, ManagerCheckBusy, Picker };

struct ShownCase {
    Shown what;
    const char* name;
};

// The manager check is answered this long after it is asked: the call comes while it waits.
constexpr double kManagerAnswerSeconds = 8;
constexpr auto kBound = std::chrono::seconds(60);

class PartnerCallOverOwnWindowsTest : public apptest::PartnerCallWindowSuite<ShownCase> {
protected:
    void SetUp() override {
        startApp(
            pos::AppSettings{},
            [&] {
                sim::MemberServer::Options options;
                options.port = 0;
                server = std::make_unique<sim::MemberServer>(options);
                ASSERT_TRUE(server->start());
            },
            [&] { pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", server->port()); });
    }
    void TearDown() override {
        endApp([&] {
            if (server) server->stop();
        });
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, kBound);
    }
    // The screen pushed over the log-in, once it stands.
    bool pushOverLogin(const std::shared_ptr<ViewController>& screen) {
        std::shared_ptr<pos::LoginView> login;
        if (!waitFor([&] { return (login = shownLogin()) != nullptr; })) return false;
        login->navigationController()->pushViewController(screen, false);
        return waitFor([&] { return screen->appearance() == ViewController::Appearance::Appeared; });
    }
    // Where a person clicks the view holding the text, once it can be reached.
    std::optional<Point> clickable(const std::string& text) {
        return testsupport::waitForPointOfText(*desktop, text, kBound);
    }
    static bool busyShows() {
        auto window = Application::shared().delegate()->mainWindow();
        auto found = UIDriver::find(
            [](View& v) {
                auto* overlay = dynamic_cast<pos::ProgressOverlay*>(&v);
                return overlay && overlay->labelText() == pos::TradsVoidRefund::kVoidBusyText && !overlay->isHidden() &&
                       overlay->alpha() > 0;
            },
            window.get());
        return found != nullptr;
    }

    std::unique_ptr<sim::MemberServer> server;
};

pos::TraceRecord aSale() {
    pos::TraceRecord record;
    record.amount = "12.00";
    record.transNo = "000023";
    record.sysTraceNum = "123456789012";
    record.openQuash = record.openRevoke = true;
    return record;
}

}  // namespace

TEST_P(PartnerCallOverOwnWindowsTest, TheCallClosesWhatTheScreenShowedAndTheLogInTakesClicks) {
    const Shown what = GetParam().what;
    std::weak_ptr<pos::QueuedAlertView> dialogLeft;
    std::weak_ptr<Window> sheetLeft;
    std::optional<Point> where;  // where a person clicks on what the screen showed
    if (what == Shown::Picker) {
        auto screen = std::dynamic_pointer_cast<pos::RazazUdoViewController>(
            Storyboard::named(pos::RazazUdoViewController::kStoryboard)
                ->instantiateViewController(pos::RazazUdoViewController::kSceneIdentifier));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(pushOverLogin(screen));
        screen->showBarCodeTypePicker();
        auto picker = screen->barCodeTypePicker();
        ASSERT_TRUE(picker && picker->actionSheet());
        sheetLeft = picker->actionSheet()->sheetWindow();
        ASSERT_TRUE(waitFor([&] { return picker->actionSheet()->presented(); }));
        // The sheet's veil covers the screen: a click near the top lands on it, and after the
        // call on the log-in's plain background.
        where = Point{160, 12};
    } else {
        auto screen = pos::TradsView::create();
        ASSERT_TRUE(pushOverLogin(screen));
        auto& flow = screen->voidRefund();
        flow.setTradeStarter([](const pos::TradsVoidRefund::Order&) { ADD_FAILURE() << "a trade started"; });
        if (what == Shown::RefundDialog) {
            flow.openRefund(aSale());
            dialogLeft = flow.refundDialog();
        } else {
            flow.openVoid(aSale());
            dialogLeft = flow.voidDialog();
        }
        ASSERT_TRUE((where = clickable("取消"))) << "the dialog's 取消 cannot be clicked before the call";
        if (what == Shown::ManagerCheckBusy) {
            server->setScript(sim::MemberServer::Script::Delay, kManagerAnswerSeconds);
            flow.voidPassword()->setText("888888");
            auto confirm = clickable("确定");
            ASSERT_TRUE(confirm);
            click(*desktop, *confirm);
            ASSERT_TRUE(waitFor(busyShows)) << "the manager check shows no busy message";
        }
    }

    ASSERT_TRUE(partner.open(partner.callURL(sim::PartnerApp::Call{})));
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->callinParameter()) << "the call was not taken";
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] { return (login = shownLogin()) != nullptr; }));
    // Before the manager check is answered, nothing of the old screen covers the log-in.
    EXPECT_FALSE(busyShows()) << "the busy message stayed over the log-in";
    EXPECT_TRUE(waitFor([&] {
        auto dialog = dialogLeft.lock();
        auto sheet = sheetLeft.lock();
        return (!dialog || !dialog->isVisible()) && (!sheet || sheet->isHidden());
    })) << "what the screen showed in its own window stayed drawn";

    // A click and keys where the dialog or the sheet stood reach nothing that is gone; the
    // log-in lives and takes the next click in its name field.
    click(*desktop, *where);
    desktop->queueText("12");
    desktop->queueKey(DesktopWindow::Key::Backspace);
    desktop->pumpEvents();
    expectTheLogInTakesAClick(*login, kBound);
}

INSTANTIATE_TEST_SUITE_P(EveryWindowAScreenShows, PartnerCallOverOwnWindowsTest,
                         ::testing::Values(ShownCase{Shown::VoidDialog, "VoidDialog"},
                                           ShownCase{Shown::RefundDialog, "RefundDialog"},
                                           ShownCase{Shown::ManagerCheckBusy, "ManagerCheckBusy"},
                                           ShownCase{Shown::Picker, "Picker"}),
                         [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });
