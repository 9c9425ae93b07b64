// A partner's call taken while an alert stands over the app's screens (the side menu's log-out
// question, the app update offer, a queued question), with clicks put into the desktop window's
// event queue under a virtual display (skipped when none starts): the call starts the app again
// at the log-in, the alert leaves with the old screens without answering for the operator, and
// the log-in takes clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/UpdateCheck.h"
#include "app/UpdateDocument.h"
#include "app/XRMenuViewController.h"
#include "core/GlobleData.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "sim/partner/PartnerApp.h"
#include "tests/support/DesktopClicks.h"
#include "tests/app/support/PartnerCallWindowSuite.h"
#include "tests/support/DesktopWindowSession.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using testsupport::click;

namespace {

// Picks which alert the test raises before the call. The queued question is later asked itself
// whether it is still visible; the other two are looked for on the shared modal alert stack.
enum class Alert { LogOutQuestion, UpdateOffer, QueuedQuestion };

struct AlertCase {
    Alert what;
    // Ends the test's name through the generator at the bottom, so it must be unique among the
    // cases and hold only letters, digits and underscores.
    const char* name;
};

constexpr auto kAlertBound = std::chrono::seconds(60);

class PartnerCallOverAlertsTest : public apptest::PartnerCallWindowSuite<AlertCase> {
protected:
    void SetUp() override { startApp(pos::AppSettings{}); }
    void TearDown() override {
        endApp([] {
            // The stack is a shared instance, so an alert left by a failed case would still be
            // there for the next one. The loop relies on pop shrinking the list.
            auto& stack = pos::ModalAlertViewStack::sharedInstance();
            while (!stack.alertViews().empty()) stack.pop(stack.alertViews().back().get());
            pos::QueuedAlertView::cleanAllPenddingAlert();
        });
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, kAlertBound);
    }
    // Counts any modal alert, not just the one the case raised.
    static bool modalAlertStands() { return !pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }

};

// The offer of a release newer than the app's own.
void offerNewerApp() {
    // The offered name and the version passed to walkApps differ only in their last part, 12
    // against 10, which makes the offer the newer one.
    const std::string xml =
        "<UPDATE><App><groupid name=\"vIM01.0001.12\"><url>https://h/b.plist</url><scription>新</scription>"
        "<version>12</version></groupid></App><Hardware></Hardware></UPDATE>";
    const auto document = pos::UpdateDocument::parse(Bytes(xml.begin(), xml.end()));
    // A fatal assertion leaves only this function: after a failed parse the test body goes on and
    // stops at its wait for the 更新 button.
    ASSERT_TRUE(document);
    pos::UpdateCheck::walkApps(*document, "vIM01.0001.10");
}

}  // namespace

TEST_P(PartnerCallOverAlertsTest, TheCallClosesTheAlertAndTheLogInTakesClicks) {
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] { return (login = shownLogin()) != nullptr; }));
    // Held here past the switch, so that the question can still be asked after the call whether it
    // is visible; it stays null in the other cases.
    std::shared_ptr<pos::QueuedAlertView> queued;
    std::string answer;  // the button a person would press to answer yes
    switch (GetParam().what) {
        case Alert::LogOutQuestion: {
            auto menu = std::make_shared<pos::XRMenuViewController>();
            login->navigationController()->pushViewController(menu, false);
            ASSERT_TRUE(waitFor([&] { return menu->appearance() == ViewController::Appearance::Appeared; }));
            menu->askLogOut();
            answer = pos::XRMenuViewController::kLogOutButton;
            break;
        }
        case Alert::UpdateOffer:
            offerNewerApp();
            answer = "更新";
            break;
        case Alert::QueuedQuestion:
            queued = pos::QueuedAlertView::initWithTitle("应用已升级,确定是否升级应用？", "", "");
            // Nothing in the test presses this button, so if the handler runs, the app gave the
            // answer itself.
            queued->addButtonWithTitle("确定", 1, [](pos::QueuedAlertView&, pos::QueuedAlertButtonItem&) {
                ADD_FAILURE() << "the question was answered for the operator";
            });
            queued->show();
            answer = "确定";
            break;
    }
    // The point found is not clicked. It proves that the alert really stood within reach before
    // the call; without it, an alert that never showed would pass the check that it has gone.
    ASSERT_TRUE(testsupport::waitForPointOfText(*desktop, answer, kAlertBound)) << "the alert cannot be clicked";

    ASSERT_TRUE(partner.open(partner.callURL(sim::PartnerApp::Call{})));
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->callinParameter()) << "the call was not taken";
    ASSERT_TRUE(waitFor([&] { return (login = shownLogin()) != nullptr; }));
    // With no queued question the second half holds at once, and only the modal stack decides.
    EXPECT_TRUE(waitFor([&] { return !modalAlertStands() && (!queued || !queued->isVisible()); }))
        << "the alert stayed over the log-in";
    // A log-out confirmed during a call shows this refusal, so finding it would mean the question
    // was answered. The zero wait looks for it without spending the full bound on a text that
    // should be absent.
    EXPECT_FALSE(testsupport::waitForPointOfText(*desktop, pos::XRMenuViewController::kLogOutRefused,
                                                 std::chrono::seconds(0)))
        << "the log-out was answered for the operator";

    // An alert can be gone from the stack and something still swallow clicks, so the log-in is
    // tried with a click too.
    expectTheLogInTakesAClick(*login, kAlertBound);
}

// The first case runs as
// EveryAlertOverTheScreens/PartnerCallOverAlertsTest.TheCallClosesTheAlertAndTheLogInTakesClicks/LogOutQuestion.
INSTANTIATE_TEST_SUITE_P(EveryAlertOverTheScreens, PartnerCallOverAlertsTest,
                         ::testing::Values(AlertCase{Alert::LogOutQuestion, "LogOutQuestion"},
                                           AlertCase{Alert::UpdateOffer, "UpdateOffer"},
                                           AlertCase{Alert::QueuedQuestion, "QueuedQuestion"}),
                         [](const ::testing::TestParamInfo<AlertCase>& info) { return std::string(info.param.name); });
