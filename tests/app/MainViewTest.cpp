// test-shards: 3
// The main screen in the running app after a log-in, against every embedded peer (a reader
// that holds no master key, the payment and key-management hosts, the member system): the
// sign-in with its overlay text and result screen, a refused or failed sign-in, the tab
// switches and their push directions, the records reloaded on each switch to them, and the
// printing overlay and paper-out prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/AppDelegate.h"
#include "app/BizView.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/ProductsView.h"
#include "app/SettingsTableViewController.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "core/TradeError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/MemberServer.h"
#include "sim/support/TestCards.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/services/ServiceSettlement.h"
#include "trade/services/UnsettledServices.h"
#include "ui/trade/InputTableViewCell.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"
#include "ui/trade/PromptScreens.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradsRecordCell.h"
#include "ui/trade/TradsView.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::GlobleData;
using pos::MainView;

namespace {

constexpr double kMainViewTimeScale = 0.1;
// Logical seconds: 60 real seconds at the shortened scale.
constexpr double kMainViewWait = 60 / kMainViewTimeScale;

class PaperAnswer : public pos::PutPaperCompleteDelegate {
public:
    void didPutPaper() override { ++reprints; }
    void cancelPutPaper() override { ++giveUps; }
    int reprints = 0;
    int giveUps = 0;
};

class MainViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Clock::setTimeScale(kMainViewTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
    }
    static void TearDownTestSuite() {
        platform::Timeout::setRealTime(false);
        Clock::setTimeScale(1);
    }

    void SetUp() override {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        sim::ReaderCommandHandler::Config reader;
        reader.masterKey = std::nullopt;
        peers.setReaderConfig(reader);
        std::string error;
        ASSERT_TRUE(peers.start(settings, &error)) << error;
        // The settings live as long as the process: what an earlier test left owed (a service
        // or a reversal) would be settled and told at this test's sign-in.
        for (const char* notes : {pos::UnsettledServices::kDefaultsKey, pos::PendingReversal::kDefaultsKey})
            platform::UserDefaults::standard().remove(notes);
        auto global = GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setHasLogin(false);
        global->setDeviceInfo(pos::RDeviceInfo(std::string("R8-EMU-0001"), peers.reader()->identifier().toString(), 1));
        Application::shared().reset();
        Application::shared().setURLHandler([](const std::string&) { return true; });
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr; }));
    }
    void TearDown() override {
        // Let a sign-in still under way end before its peers go.
        waitFor([&] { return !main || !main->checkInTrade(); });
        Application::shared().reset();
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        peers.stop();
    }

    NavigationController& centre() {
        return dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
    }
    std::shared_ptr<ViewController> top() { return centre().topViewController(); }
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kMainViewWait));
    }

    // Keys 12.34, pays, and lets the strip's first button present the card and type the PIN;
    // declines the SMS receipt and waits for the sale's result.
    void payKeyedSale(pos::ControlStrip& strip) {
        auto pay = main->payVC();
        for (char key : std::string("1234")) {
            for (const auto& button : pay->numBtns()) {
                if (pos::NumberKey::keyForTag(button->tag()) == std::string(1, key)) {
                    ASSERT_TRUE(UIDriver::tap(button));
                }
            }
        }
        ASSERT_TRUE(UIDriver::tap(pay->payBtn()));
        const auto controls = strip.controls();
        auto control = [&](const std::string& title) {
            auto found = std::find_if(controls.begin(), controls.end(), [&](const auto& c) { return c.title == title; });
            EXPECT_NE(found, controls.end()) << title;
            return found == controls.end() ? std::function<void()>([] {}) : found->action;
        };
        // The card goes in; the reader's display in the strip asks for the PIN with the amount.
        control("刷卡 (磁条)")();
        std::vector<std::string> shown;
        ASSERT_TRUE(waitFor([&] {
            shown = strip.statusLines();
            return std::find(shown.begin(), shown.end(), "  请输入密码") != shown.end();
        }));
        EXPECT_NE(std::find(shown.begin(), shown.end(), "  金额: 12.34"), shown.end());
        control("输入密码 123456")();
        ASSERT_TRUE(waitFor([&] {
            auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
            return sms && sms->appearance() == ViewController::Appearance::Appeared;
        }));
        ASSERT_TRUE(UIDriver::tapText(pos::SmsView::kDeclineTitle));
        ASSERT_TRUE(waitFor([&] {
            result = std::dynamic_pointer_cast<pos::ResultView>(top());
            return result && result->tradeResult().transactionType == 901;
        })) << top()->className();
    }

    // Logs in with the chosen reader and records each text the main screen's overlay shows
    // until the sign-in's result screen is up.
    std::vector<std::string> logInUntilResult() {
        auto login = std::dynamic_pointer_cast<pos::LoginView>(top());
        login->loginName()->setText("13800000001");
        login->loginPass()->setText("123456");
        EXPECT_TRUE(UIDriver::tap(UIDriver::findByTag(pos::LoginView::kLoginButtonTag)));
        EXPECT_TRUE(waitFor([&] { return (main = std::dynamic_pointer_cast<MainView>(top())) != nullptr; }));
        std::vector<std::string> texts;
        waitFor([&] {
            if (main && main->messageView() && !main->messageView()->isHidden() &&
                (texts.empty() || texts.back() != main->messageLabel()->text())) {
                texts.push_back(main->messageLabel()->text());
            }
            if (main && main->checkInTrade() && GlobleData::sharedInstance()->isIDLE()) idleWhileSigningIn = true;
            result = std::dynamic_pointer_cast<pos::ResultView>(top());
            return result && result->appearance() == ViewController::Appearance::Appeared;
        });
        return texts;
    }
    // Signs in, then leaves the result screen for the main screen again.
    void logInAndReturn() {
        logInUntilResult();
        ASSERT_TRUE(result);
        ASSERT_TRUE(UIDriver::tap(result->backBtn()));
        ASSERT_TRUE(
            waitFor([&] { return top() == main && main->appearance() == ViewController::Appearance::Appeared; }));
    }
    // The tab buttons that are disabled, by type.
    std::vector<int> disabledTabs() const {
        std::vector<int> types;
        for (int type = 1; type <= MainView::kTabCount; ++type) {
            if (!main->tabButton(type)->isEnabled()) types.push_back(type);
        }
        return types;
    }
    // First-page requests of the record list (the day's totals ask with a smaller limit).
    size_t recordPageQueries() const {
        const auto received = peers.memberSystem()->received();
        return std::count_if(received.begin(), received.end(), [](const auto& r) {
            return r.path == "/tally/tallyQuery.service" && r.parms && r.parms->value("limit", 0) == 10 &&
                   r.parms->value("start", 0) == 1;
        });
    }

    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::shared_ptr<MainView> main;
    std::shared_ptr<pos::ResultView> result;
    bool idleWhileSigningIn = false;
};

}  // namespace

TEST_F(MainViewTest, SignInInstallsTheMasterKeyShowsItsResultThenTheKeypad) {
    ASSERT_FALSE(peers.readerHandler()->masterKey());
    const auto texts = logInUntilResult();
    ASSERT_TRUE(result);
    EXPECT_NE(std::find(texts.begin(), texts.end(), pos::BaseTradeViewController::kSigningInText), texts.end());
    EXPECT_TRUE(peers.readerHandler()->masterKey()) << "the key-management exchange installed one";
    const auto messages = peers.paymentHost()->journal().messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) { return m.port == "kms"; }));
    EXPECT_EQ(result->tradeResult().transactionType, 900);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_FALSE(idleWhileSigningIn) << "the idle flag stays clear while the sign-in runs";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_FALSE(main->checkInTrade());
    EXPECT_TRUE(UIDriver::renderToPNG("main_signin_result.png"));

    ASSERT_TRUE(UIDriver::tap(result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return top() == main; }));
    EXPECT_EQ(main->currentType(), MainView::kPayTab);
    EXPECT_EQ(disabledTabs(), std::vector<int>{MainView::kPayTab});
    EXPECT_TRUE(main->payVC()->view()->window());
    EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(900, "in").size(), 1u) << "one sign-in per main screen";
    EXPECT_TRUE(UIDriver::renderToPNG("main_keypad.png"));
}

TEST_F(MainViewTest, RefusedOrFailedSignInShowsItsResult) {
    struct Case {
        const char* name;
        std::function<void(pos::EmbeddedPeers&)> fault;
        std::string code;
        bool loggedIn;
        // Texts the result screen shows, besides the code's own text.
        std::vector<std::string> shown = {};
        bool settingsUnreadable = false;
    };
    const auto refusal = [](sim::CommandTarget target) {
        return [target](pos::EmbeddedPeers& p) { p.readerHandler()->addFault(sim::CommandFault::Refusal, target); };
    };
    const std::string readerWords = pos::TradeError::getTradeErrorDesc("<6985>");
    // A decline is an answer of the host and ends through the trade's success path; a sign-in
    // the host accepted that could not install everything ends failed, saying why.
    const Case cases[] = {
        {"declined",
         [](pos::EmbeddedPeers& p) { p.paymentHost()->tradeService().setSignInScript(sim::SignInScript::Decline); },
         "05", true},
        {"connection closed",
         [](pos::EmbeddedPeers& p) { p.paymentHost()->tradeService().addFault(900, sim::MessageFault::Close); }, "",
         false},
        {"MAC key refused", refusal(sim::CommandTarget::keyImport(1)), pos::CheckInTrade::kCodeReaderRefused, false,
         {readerWords}},
        {"track key refused", refusal(sim::CommandTarget::keyImport(2)), pos::CheckInTrade::kCodeReaderRefused, false,
         {readerWords}},
        {"PIN key refused", refusal(sim::CommandTarget::keyImport(3)), pos::CheckInTrade::kCodeReaderRefused, false,
         {readerWords}},
        {"CA key refused", refusal(sim::CommandTarget::caKeyStore(1)), pos::CheckInTrade::kCodeReaderRefused, false,
         {readerWords}},
        {"settings unreadable", [](pos::EmbeddedPeers&) {}, pos::CheckInTrade::kCodeNotKeptAtSignIn, false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        c.fault(peers);
        std::optional<trade_test::DefaultsUnreadableAtStart> unreadable;
        if (c.settingsUnreadable) {
            ASSERT_TRUE(unreadable.emplace().active());
        }
        logInUntilResult();
        ASSERT_TRUE(result);
        if (!c.code.empty()) {
            EXPECT_EQ(result->tradeResult().returnCode, c.code);
        } else {
            EXPECT_EQ(result->tradeResult().transactionResult, 1) << "the failure path";
        }
        std::vector<std::string> shown = c.shown;
        if (c.code.size() == 4 && c.code.rfind("FF", 0) == 0) {
            shown.push_back(pos::TradeError::getTradeErrorDesc(c.code));
            EXPECT_FALSE(UIDriver::isTextVisible("交易成功"));
        }
        for (const auto& text : shown)
            EXPECT_NE(result->label2()->text().find(text), std::string::npos)
                << text << " not in: " << result->label2()->text();
        EXPECT_EQ(GlobleData::sharedInstance()->hasLogin(), c.loggedIn);
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    }
}

// Settings found damaged at start are told with the sign-in's result, naming the copy kept
// aside; the sign-in sets the trace again, so trades go on.
TEST_F(MainViewTest, DamagedSettingsAreToldWithTheSignInResult) {
    auto& defaults = platform::UserDefaults::standard();
    // A fresh home has no preferences folder until the first setting is written.
    std::filesystem::create_directories(std::filesystem::path(defaults.file()).parent_path());
    ASSERT_TRUE(std::ofstream(defaults.file(), std::ios::binary | std::ios::trunc) << "{\"traceNO\":");
    defaults.reload();
    const auto aside = defaults.string(platform::UserDefaults::kSetAsideKey);
    ASSERT_TRUE(aside);
    logInUntilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_NE(result->tradeResult().resultDescription.value_or("").find(MainView::kSettingsSetAsideNote + *aside),
              std::string::npos)
        << result->tradeResult().resultDescription.value_or("");
    EXPECT_FALSE(defaults.has(platform::UserDefaults::kSetAsideKey));
}

TEST_F(MainViewTest, AMainScreenThatGoesAwayEndsItsSignIn) {
    auto login = std::dynamic_pointer_cast<pos::LoginView>(top());
    login->loginName()->setText("13800000001");
    login->loginPass()->setText("123456");
    ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(pos::LoginView::kLoginButtonTag)));
    ASSERT_TRUE(waitFor([&] {
        main = std::dynamic_pointer_cast<MainView>(top());
        return main && main->checkInTrade();
    }));
    const std::weak_ptr<pos::CheckInTrade> signIn = main->checkInTrade();
    const std::weak_ptr<MainView> screen = main;
    main.reset();
    centre().setViewControllers({std::make_shared<ViewController>()});
    ASSERT_TRUE(waitFor([&] { return screen.expired(); })) << "the main screen went away";
    const auto trade = signIn.lock();
    EXPECT_TRUE(!trade || trade->hasEnded()) << "its sign-in ended with it";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

TEST_F(MainViewTest, TabSwitchesPushFromTheSideOfTheNewTab) {
    logInAndReturn();
    auto first = main->lastTabTransition();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->duration, 0) << "the first tab shows without animation";
    EXPECT_EQ(disabledTabs(), std::vector<int>{1});

    struct Step {
        int to;
        const char* subtype;
    };
    const Step steps[] = {{4, "fromRight"}, {2, "fromLeft"}, {3, "fromRight"}, {4, "fromRight"}, {1, "fromLeft"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.to);
        const int from = main->currentType();
        ASSERT_TRUE(UIDriver::tap(main->tabButton(step.to)));
        ASSERT_TRUE(waitFor([&] { return disabledTabs() == std::vector<int>{step.to}; }));
        EXPECT_EQ(main->previousType(), from);
        const auto transition = main->lastTabTransition();
        EXPECT_EQ(transition->type, "push");
        EXPECT_EQ(transition->subtype, step.subtype);
        EXPECT_DOUBLE_EQ(transition->duration, MainView::kTabSwitchDuration);
        for (const auto& holder : main->containerView()->subviews()) {
            EXPECT_EQ(holder->isHidden(), holder->tag() != step.to) << "holder " << holder->tag();
        }
    }
    // The disabled button of the tab shown does not switch again.
    auto shown = main->lastTabTransition();
    (void)UIDriver::tap(main->tabButton(1));
    RunLoop::main()->runUntil([] { return false; }, seconds(MainView::kTabSwitchDuration * 2));
    EXPECT_EQ(main->lastTabTransition(), shown);
    EXPECT_EQ(main->previousType(), 4);
}

// The buttons follow the tab from the start of its push: a tap on the tab just left, before
// the push has ended, goes back to it (the records tab disappears and reloads when shown again).
TEST_F(MainViewTest, ATapDuringTheSwitchGoesBackToTheTabJustLeft) {
    logInAndReturn();
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kTradsTab)));
    EXPECT_EQ(disabledTabs(), std::vector<int>{MainView::kTradsTab}) << "at once, not when the push has ended";
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kPayTab)));
    EXPECT_EQ(main->currentType(), MainView::kPayTab);
    EXPECT_EQ(main->tradsVC()->appearance(), ViewController::Appearance::Disappeared);
    ASSERT_TRUE(waitFor([&] { return main->payVC()->view()->window() && !main->tradsVC()->isRequesting(); }));
    EXPECT_EQ(disabledTabs(), std::vector<int>{MainView::kPayTab});
}

TEST_F(MainViewTest, EverySwitchToTheRecordsAsksTheMemberSystemAgain) {
    logInAndReturn();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const size_t before = recordPageQueries();
        ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kTradsTab)));
        ASSERT_TRUE(waitFor([&] { return recordPageQueries() == before + 1 && !main->tradsVC()->isRequesting(); }));
        EXPECT_EQ(main->currentController(), main->tradsVC());
        ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kPayTab)));
        ASSERT_TRUE(waitFor([&] { return disabledTabs() == std::vector<int>{MainView::kPayTab}; }));
    }
}

// The records, shown once, then left for a sale: the main screen covered by the sale's screens
// and shown again must not count as the hidden records tab appearing, or showing that tab
// afterwards would not reload it, and the list would lack the sale just made.
TEST_F(MainViewTest, RecordsShownAgainAfterASaleListIt) {
    logInAndReturn();
    auto trads = main->tradsVC();
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kTradsTab)));
    ASSERT_TRUE(waitFor([&] { return !trads->isLoading() && !trads->isRequesting() && !trads->datas().empty(); }));
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kPayTab)));
    ASSERT_TRUE(waitFor([&] { return disabledTabs() == std::vector<int>{MainView::kPayTab}; }));

    pos::ControlStrip strip(peers);
    ASSERT_NO_FATAL_FAILURE(payKeyedSale(strip));
    ASSERT_EQ(result->tradeResult().returnCode, "00");
    char trace[8];
    std::snprintf(trace, sizeof trace, "%06d", result->tradeResult().traceNumber);
    ASSERT_TRUE(waitFor([&] { return result->appearance() == ViewController::Appearance::Appeared; }));
    ASSERT_TRUE(UIDriver::tap(result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return top() == main && main->appearance() == ViewController::Appearance::Appeared; }));
    EXPECT_EQ(trads->appearance(), ViewController::Appearance::Disappeared) << "a hidden tab does not appear";

    const size_t before = recordPageQueries();
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kTradsTab)));
    ASSERT_TRUE(waitFor([&] { return recordPageQueries() == before + 1 && !trads->isRequesting() && !trads->isLoading(); }));
    ASSERT_FALSE(trads->datas().empty());
    EXPECT_EQ(trads->datas()[0].transNo, trace);
}

TEST_F(MainViewTest, SideMenuTabHoldsTheSummaryAndItsMenu) {
    logInAndReturn();
    auto side = std::dynamic_pointer_cast<pos::SideMenuViewController>(main->bizVC());
    ASSERT_TRUE(side);
    auto biz = std::dynamic_pointer_cast<pos::BizView>(side->mainViewController());
    ASSERT_TRUE(biz);
    EXPECT_EQ(biz->menuViewController(), side);
    EXPECT_EQ(side->menuViewController()->className(), "XRMenuViewController");
    EXPECT_DOUBLE_EQ(side->edgeOffset.horizontal, 18);
    EXPECT_DOUBLE_EQ(side->zoomScale(), 1.0);
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kBizTab)));
    ASSERT_TRUE(waitFor([&] { return main->currentController() == main->bizVC(); }));
    EXPECT_EQ(main->productsVC()->tabView(), main->tabView());
}

// A screen opened from the side menu goes back to the summary and its back button names it;
// a screen opened over another tab still names that tab.
TEST_F(MainViewTest, ScreensFromTheSideMenuNameTheSummaryOnTheirBackButton) {
    // Counts the menu's openings that have ended, so an entry is chosen from a menu at rest.
    struct Opened : pos::SideMenuViewControllerDelegate {
        void sideMenuViewControllerDidOpenMenu(pos::SideMenuViewController&) override { ++count; }
        int count = 0;
    };
    logInAndReturn();
    auto side = std::dynamic_pointer_cast<pos::SideMenuViewController>(main->bizVC());
    ASSERT_TRUE(side);
    auto opened = std::make_shared<Opened>();
    side->delegate = opened;
    auto biz = std::dynamic_pointer_cast<pos::BizView>(side->mainViewController());
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kBizTab)));
    ASSERT_TRUE(waitFor([&] { return main->currentController() == main->bizVC(); }));
    const std::string toSummary = std::string("‹ ") + pos::BizView::kTitle;
    const std::string toProducts = std::string("‹ ") + pos::ProductsView::kTitle;
    for (const char* entry : {"参数设置", "版本信息"}) {
        SCOPED_TRACE(entry);
        // The summary's waiting overlay takes the touches until it has gone.
        ASSERT_TRUE(waitFor([&] { return pos::ProgressOverlay::allHUDsForView(biz->view()).empty(); }));
        const int openings = opened->count;
        ASSERT_TRUE(UIDriver::tap(biz->menuButton()));
        ASSERT_TRUE(waitFor([&] { return opened->count > openings; }));
        ASSERT_TRUE(UIDriver::isTextVisible(entry));
        ASSERT_TRUE(UIDriver::tapText(entry));
        ASSERT_TRUE(waitFor([&] {
            return top() != main && top()->appearance() == ViewController::Appearance::Appeared &&
                   UIDriver::isTextVisible(toSummary);
        }));
        EXPECT_FALSE(UIDriver::isTextVisible(toProducts));
        if (std::string(entry) == "参数设置") {
            EXPECT_TRUE(UIDriver::renderScreenToPNG(UIDriver::outputPath("side_menu_back_title.png")));
        }
        ASSERT_TRUE(UIDriver::tapText(toSummary));
        ASSERT_TRUE(waitFor([&] { return top() == main && main->appearance() == ViewController::Appearance::Appeared; }));
        EXPECT_EQ(main->currentController(), main->bizVC());
    }

    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kProductsTab)));
    ASSERT_TRUE(waitFor([&] { return main->currentController() == main->productsVC(); }));
    auto over = std::make_shared<ViewController>();
    centre().pushViewController(over, false);
    centre().setNavigationBarHidden(false, false);  // as the screens opened from a tab show it
    ASSERT_TRUE(waitFor([&] { return top() == over && UIDriver::isTextVisible(toProducts); }));
    EXPECT_FALSE(UIDriver::isTextVisible(toSummary));
    centre().popViewController(false);
}

TEST_F(MainViewTest, PrintingOverlayAndPaperOutPrompt) {
    logInAndReturn();
    pos::PromptScreens::post(MainView::kWillPrintSlip);
    ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(MainView::kPrintingText); }));
    pos::PromptScreens::post(MainView::kDidPrintSlip);
    ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible(MainView::kPrintingText); }));

    struct Case {
        const char* button;
        int reprints;
        int giveUps;
    };
    for (const Case c : {Case{MainView::kReprintTitle, 1, 0}, Case{MainView::kGiveUpTitle, 0, 1}}) {
        SCOPED_TRACE(c.button);
        pos::PromptScreens::post(MainView::kWillPrintSlip);
        ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(MainView::kPrintingText); }));
        auto answer = std::make_shared<PaperAnswer>();
        pos::PromptScreens::postPutPaper(answer);
        ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(MainView::kPaperOutTitle); }));
        EXPECT_TRUE(waitFor([] { return !UIDriver::isTextVisible(MainView::kPrintingText); }));
        ASSERT_TRUE(UIDriver::pressAlertButton(c.button));
        ASSERT_TRUE(waitFor([&] { return answer->reprints + answer->giveUps > 0; }));
        EXPECT_EQ(answer->reprints, c.reprints);
        EXPECT_EQ(answer->giveUps, c.giveUps);
        ASSERT_TRUE(waitFor([] { return !pos::CompatAlertController::hasVisibleAlertController(); }));
    }

    // A screen pushed while a slip prints (a trade's result) is not left under the overlay.
    pos::PromptScreens::post(MainView::kWillPrintSlip);
    ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(MainView::kPrintingText); }));
    centre().pushViewController(std::make_shared<ViewController>(), false);
    ASSERT_TRUE(waitFor([&] { return main->appearance() == ViewController::Appearance::Disappeared; }));
    EXPECT_FALSE(UIDriver::isTextVisible(MainView::kPrintingText));
}

// The desktop strip's stripe button presents the reader's default card and its PIN button types
// the PIN on the reader: two clicks carry a keyed sale through the reader (which signs on its
// own pad) to the host, and the reader's display in the strip follows.
TEST_F(MainViewTest, StripClicksPayAKeyedSale) {
    logInAndReturn();
    pos::ControlStrip strip(peers);
    const auto controls = strip.controls();
    ASSERT_NO_FATAL_FAILURE(payKeyedSale(strip));
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_EQ(peers.paymentHost()->journal().netDebit("6222021234567890128"), 1234);

    // The background button sends the app away and brings it back, and its title says where it is.
    auto background =
        std::find_if(controls.begin(), controls.end(), [](const auto& c) { return c.title == "进入后台"; });
    ASSERT_NE(background, controls.end());
    background->action();
    EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Background);
    EXPECT_EQ(background->currentTitle(), "回到前台");
    background->action();
    EXPECT_NE(Application::shared().applicationState(), ApplicationState::Background);
    EXPECT_EQ(background->currentTitle(), "进入后台");
}

// One ledger: a sale paid in the app is listed in the records tab and counted in the summary,
// and voided from its row it is undone at the payment host and shown voided in the records.
TEST_F(MainViewTest, ASaleIsListedCountedAndVoidedFromTheRecords) {
    logInAndReturn();
    pos::ControlStrip strip(peers);
    ASSERT_NO_FATAL_FAILURE(payKeyedSale(strip));
    ASSERT_EQ(result->tradeResult().returnCode, "00");
    const std::string card = sim::TestCards::normal().pan;
    ASSERT_EQ(peers.paymentHost()->journal().netDebit(card), 1234);
    char trace[8];
    std::snprintf(trace, sizeof trace, "%06d", result->tradeResult().traceNumber);
    ASSERT_TRUE(waitFor([&] { return result->appearance() == ViewController::Appearance::Appeared; }));
    ASSERT_TRUE(UIDriver::tap(result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return top() == main && main->appearance() == ViewController::Appearance::Appeared; }));

    // The summary counts it with the day's other sales (four seeded, 1000038.49).
    auto biz = std::dynamic_pointer_cast<pos::BizView>(
        std::dynamic_pointer_cast<pos::SideMenuViewController>(main->bizVC())->mainViewController());
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kBizTab)));
    ASSERT_TRUE(waitFor([&] { return biz->label("xfcount")->text() == "5笔"; })) << biz->label("xfcount")->text();
    EXPECT_EQ(biz->label("xfamount")->text(), "￥1000050.83元");

    // The records list it first; its row's void asks the manager and voids it at the host.
    auto trads = main->tradsVC();
    ASSERT_TRUE(UIDriver::tap(main->tabButton(MainView::kTradsTab)));
    ASSERT_TRUE(waitFor([&] { return !trads->isLoading() && !trads->datas().empty() && trads->datas()[0].transNo == trace; }));
    EXPECT_EQ(trads->datas()[0].amount, "12.34");
    EXPECT_EQ(trads->datas()[0].sysTraceNum, result->tradeResult().retriRefNumber.value_or("?"));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& view : trads->view()->subviews()) {
            auto overlay = std::dynamic_pointer_cast<pos::ProgressOverlay>(view);
            if (overlay && !overlay->isFinished()) return false;
        }
        return true;
    }));
    trads->table()->userSelectRow({0, 0});
    RunLoop::main()->runOnce(seconds(0));
    auto cell = trads->table()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(UIDriver::tap(cell->contentView()->viewWithTag(pos::TradsRecordCell::kVoidButton)));
    ASSERT_TRUE(UIDriver::waitForText("撤销交易信息", kMainViewWait));
    ASSERT_TRUE(UIDriver::type(trads->voidRefund().voidPassword(), "888888"));
    ASSERT_TRUE(UIDriver::pressAlertButton("确定"));
    const auto controls = strip.controls();
    const auto pin = std::find_if(controls.begin(), controls.end(), [](const auto& c) { return c.title == "输入密码 123456"; });
    ASSERT_NE(pin, controls.end());
    bool pinTyped = false;
    ASSERT_TRUE(waitFor([&] {
        const auto lines = strip.statusLines();
        if (!pinTyped && std::find(lines.begin(), lines.end(), "  请输入密码") != lines.end()) {
            pin->action();
            pinTyped = true;
        }
        auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
        return sms && sms->appearance() == ViewController::Appearance::Appeared;
    }));
    ASSERT_TRUE(UIDriver::tapText(pos::SmsView::kDeclineTitle));
    ASSERT_TRUE(waitFor([&] {
        result = std::dynamic_pointer_cast<pos::ResultView>(top());
        return result && result->tradeResult().transactionType == 902;
    }));
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(card), 0);

    // Back at the records, the void stands above the sale, which is marked voided.
    ASSERT_TRUE(waitFor([&] { return result->appearance() == ViewController::Appearance::Appeared; }));
    ASSERT_TRUE(UIDriver::tap(result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return top() == main && main->appearance() == ViewController::Appearance::Appeared; }));
    trads->refresh();
    ASSERT_TRUE(waitFor([&] { return !trads->isLoading() && trads->datas().size() > 1 && trads->datas()[1].transNo == trace; }));
    EXPECT_EQ(trads->datas()[0].transType, "消费撤销");
    EXPECT_EQ(trads->datas()[0].amount, "12.34");
    EXPECT_EQ(trads->datas()[1].transState, "20");
    EXPECT_FALSE(trads->datas()[1].openQuash);
    EXPECT_TRUE(UIDriver::renderToPNG("main_records_after_void.png"));
}

// The print settings' count is the number of slips the next sale prints.
TEST_F(MainViewTest, ThreeCopiesSetInTheSettingsPrintThreeSlips) {
    logInAndReturn();
    auto settingsScreen = std::dynamic_pointer_cast<pos::SettingsTableViewController>(
        Storyboard::named("Other")->instantiateViewController("SettingsTableViewController"));
    ASSERT_TRUE(settingsScreen);
    centre().pushViewController(settingsScreen, false);
    auto cell = std::dynamic_pointer_cast<pos::InputTableViewCell>(settingsScreen->tableView()->cellForRow(IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(UIDriver::type(cell->inputField(), "3\n"));
    centre().popToRootViewController(false);
    ASSERT_TRUE(waitFor([&] { return top() == main; }));

    const size_t before = peers.readerHandler()->printedSlips().size();
    pos::ControlStrip strip(peers);
    ASSERT_NO_FATAL_FAILURE(payKeyedSale(strip));
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_TRUE(waitFor([&] { return peers.readerHandler()->printedSlips().size() >= before + 3; }));
    EXPECT_EQ(peers.readerHandler()->printedSlips().size(), before + 3);
    GlobleData::sharedInstance()->setPrintCount(2);
}

// Until a tab is shown the screen answers rotation questions as the side-menu container does;
// after that as the tab shown does.
TEST_F(MainViewTest, RotationAnswersComeFromTheControllerOfTheTab) {
    main = std::make_shared<MainView>();
    main->view();
    ASSERT_EQ(main->currentType(), 0);
    EXPECT_EQ(main->currentController(), main->bizVC());
    EXPECT_EQ(main->supportedInterfaceOrientations(), main->bizVC()->supportedInterfaceOrientations());
    EXPECT_NE(main->bizVC()->supportedInterfaceOrientations(), main->payVC()->supportedInterfaceOrientations());
    main->showView(MainView::kPayTab, nullptr);
    EXPECT_EQ(main->supportedInterfaceOrientations(), main->payVC()->supportedInterfaceOrientations());
}

// A service the app died waiting for is settled by its query once the first sign-in of the
// next start has signed the reader in, before the sign-in's result shows: the result names it
// with what the host answers (here, that it never took it), and it is no longer kept.
TEST_F(MainViewTest, AServiceLeftUnsettledIsSettledAndToldWithTheSignInResult) {
    ASSERT_TRUE(pos::UnsettledServices::keep({"HW0000000001", 4321, "20261216", 914, "000001"}));
    logInUntilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    const std::string words = result->tradeResult().resultDescription.value_or("");
    EXPECT_TRUE(words.ends_with("\n超级转账(私人转账) 流水号:4321 原交易不存在")) << words;
    EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(915, "in").size(), 1u);
    EXPECT_TRUE(pos::UnsettledServices::entries().value().empty());
}

// Three services settled at one sign-in are each told whole with their outcome (two queries
// unanswered: their outcome unknown): the panel shows the words in full, their last line in
// sight once the words are dragged up (words longer than the panel scroll).
TEST_F(MainViewTest, EveryServiceSettledAtTheSignInIsToldWhole) {
    for (int32_t trace : {4321, 4322, 4323})
        ASSERT_TRUE(pos::UnsettledServices::keep({"HW0000000001", trace, "20261216", 914, "000001"}));
    for (int unanswered = 0; unanswered < 2; ++unanswered)
        peers.paymentHost()->tradeService().addFault(915, sim::MessageFault::Close);
    logInUntilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(915, "in").size(), 3u);

    const std::string words = result->label2()->text();
    EXPECT_EQ(words, result->tradeResult().resultDescription);
    for (const std::string& told :
         {std::string("\n超级转账(私人转账) 流水号:4321 ") + pos::ServiceSettlement::kTransferUnknown,
          std::string("\n超级转账(私人转账) 流水号:4322 ") + pos::ServiceSettlement::kTransferUnknown,
          std::string("\n超级转账(私人转账) 流水号:4323 原交易不存在")}) {
        EXPECT_NE(words.find(told), std::string::npos) << told << " in " << words;
    }
    EXPECT_TRUE(result->label2()->showsWholeText()) << words;
    EXPECT_TRUE(UIDriver::renderToPNG("main_signin_three_services.png"));
    const auto scroll = result->wordsScroll();
    const double lastLine = result->label2()->frame().maxY();
    UIDriver::panView(scroll, {0, -lastLine});
    EXPECT_TRUE(waitFor([&] { return scroll->contentOffset().y + scroll->bounds().height() + 0.5 >= lastLine; }))
        << scroll->contentOffset().y;
}
