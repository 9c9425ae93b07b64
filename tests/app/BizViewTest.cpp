// The business-summary tab against the embedded member system: the merchant's figures in the
// form, totals formatted from their decimal text (never through floating point), a failed or
// empty answer leaving the form as it was, refresh sending a new request, and the menu button
// opening the side menu.
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/BizView.h"
#include "app/XRMenuViewController.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/member/MemberServer.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::BizView;
using pos::GlobleData;

namespace {

// These tests run a real BizView against a member system in the same process. The suite's set-up
// starts the peers once, slows nothing down to real waiting by scaling the clock, and points the
// shared MemberSystemManager at the port they got. SetUp then resets the user interface, the
// log-in identity and the server's script before each test, and showSummary builds the screen,
// which sends the first summary request. From there the tests run the main loop until the form or
// the server's list of received requests shows what they wait for.
constexpr double kBizViewTimeScale = 0.1;
// Dividing by the scale lengthens the limit as the clock scale shrinks: 60 / 0.1 gives 600 seconds
// to pass to the run loop.
constexpr double kBizViewWait = 60 / kBizViewTimeScale;
constexpr const char* kSummaryPath = "/tally/tallyGetRiskMStat.service";

TEST(BizViewTotalTest, TotalsComeFromTheirDecimalTextWithTwoDecimals) {
    // The same amount is given as text and as a JSON number, since both must print alike. The sign
    // is dropped (-12.5 gives 12.50), halves round up (0.005 gives 0.01) with the carry running
    // through the whole number (99.995 gives 100.00), and leading zeros go. Text that is no number
    // counts as zero.
    const std::pair<Json, const char*> cases[] = {
        {"1234567.89", "￥1234567.89元"},
        {1234567.89, "￥1234567.89元"},
        {"16777217.01", "￥16777217.01元"},  // beyond what single precision keeps
        {"-12.5", "￥12.50元"},
        {"0", "￥0.00元"},
        {"0.005", "￥0.01元"},
        {"99.995", "￥100.00元"},
        {"007.10", "￥7.10元"},
        {12, "￥12.00元"},
        {"", "￥0.00元"},
        {"abc", "￥0.00元"},
        {nullptr, "￥0.00元"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(BizView::totalText(&value), shown) << value.dump();
    // A null pointer is a different case from the JSON null in the table, which is passed by a
    // valid address; both give zero.
    EXPECT_EQ(BizView::totalText(nullptr), "￥0.00元");
}

class BizViewTest : public ::testing::Test {
protected:
    // The order matters: the timing is set before the peers start, and the port can be read only
    // once they run. A failed start returns at the assertion, before the address is set.
    static void SetUpTestSuite() {
        Clock::setTimeScale(kBizViewTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        peers = new pos::EmbeddedPeers();
        pos::EmbeddedPeers::Choice choice;
        choice.reader = false;
        choice.paymentHost = false;
        std::string error;
        ASSERT_TRUE(peers->start(settings, choice, &error)) << error;
        pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", peers->memberSystem()->port());
    }
    // The clock scale and the timeout mode are static settings, so they are put back for the
    // suites that follow in the same process.
    static void TearDownTestSuite() {
        peers->stop();
        delete peers;
        platform::Timeout::setRealTime(false);
        Clock::setTimeScale(1);
    }

    // The fixed screen size is what makes the content size checked later predictable.
    void SetUp() override {
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        // The identity a log-in leaves behind for the member system's requests.
        auto global = GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_appver(std::string(GlobleData::kAppVersion));
        global->setLogin_devicecd("HW0000000001");
        global->setLogin_username("13800000001");
        global->setLogin_password("123456");
        // The sign joins the app code, version, device code and user name set above with bars;
        // change one of those and this must change too. The password is not part of it.
        global->setLogin_sign("10000|" + std::string(GlobleData::kAppVersion) + "|HW0000000001|13800000001");
        // An earlier test may have ended while a failing script was set, and its requests would be
        // counted by summaryRequests.
        peers->memberSystem()->setScript(sim::MemberServer::Script::Normal);
        peers->memberSystem()->clearReceived();
    }
    void TearDown() override { Application::shared().reset(); }

    // The summary as the main screen holds it: the main view of the side-menu container.
    void showSummary() {
        // Each call replaces the whole screen, so a test may call this repeatedly and get an empty
        // form each time.
        biz = std::make_shared<BizView>();
        auto menu = std::make_shared<pos::XRMenuViewController>();
        container = pos::SideMenuViewController::initWithMenuViewController(menu, biz);
        // The container takes the view in its constructor call, so the link back to it can be made
        // only afterwards.
        biz->setMenuViewController(container);
        navigation = std::make_shared<NavigationController>(container);
        navigation->setNavigationBarHidden(true, false);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    size_t summaryRequests() const {
        size_t count = 0;
        // The comparison is made first and its result added as 0 or 1.
        for (const auto& request : peers->memberSystem()->received()) count += request.path == kSummaryPath;
        return count;
    }
    std::string shown(const std::string& key) const { return biz->label(key)->text(); }
    // The waiting overlay takes the touches until it has faded out.
    bool overlayGone() const { return pos::ProgressOverlay::allHUDsForView(biz->view()).empty(); }
    static bool waitFor(const std::function<bool()>& predicate) {
        // The main loop keeps running during the wait, so answers and fades can be handled on this
        // thread. The result is false if the time runs out, which callers must check.
        return RunLoop::main()->runUntil(predicate, seconds(kBizViewWait));
    }

    static inline pos::EmbeddedPeers* peers = nullptr;
    static inline pos::AppSettings settings;
    std::shared_ptr<BizView> biz;
    std::shared_ptr<pos::SideMenuViewController> container;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(BizViewTest, SummaryShowsTheMemberSystemsFigures) {
    showSummary();
    // The merchant's name marks the answer's arrival; the other figures are then read without
    // further waiting.
    ASSERT_TRUE(waitFor([&] { return shown("mchtName") == "测试商户一号店"; }));
    // The day's figures are the ledger's: today's seeded records in the host's journal.
    const std::string today = Date::now().format("yyyyMMdd");
    const std::pair<std::string, std::string> expected[] = {
        {"settlDate", today},
        {"xfamount", "￥1000038.49元"},
        {"thamount", "￥5.00元"},
        {"cxamount", "￥20.50元"},
        {"xfcount", "4笔"},
        {"cxcount", "1笔"},
        {"thcount", "1笔"},
        {"creditPerTrans", "50000.00元/笔"},
        {"creditPerCycle", "200000.00元"},
        {"creditXfcountCycle", "100笔"},
        {"creditSurplus", "￥150000.00元"},
        {"creditCycleDays", "30天"},
        {"debitPerTrans", "20000.00元/笔"},
        {"debitPerCycle", "100000.00元"},
        {"debitXfcountCycle", "80笔"},
        {"debitSurplus", "￥90000.00元"},
        {"debitCycleDays", "30天"},
    };
    for (const auto& [key, text] : expected) EXPECT_EQ(shown(key), text) << key;
    // The latest seeded row is at 16:40; before that hour it was booked when it was seeded.
    const std::string now = Date::now().format("yyyyMMddHHmmss");
    // Fixed-width digits compare as text in time order. At 09:15 the time part 091500 is below
    // 164000, so only the day and an upper bound of now can be checked.
    if (now >= today + "164000") {
        EXPECT_EQ(shown("lastTrans"), today + "164000");
    } else {
        EXPECT_EQ(shown("lastTrans").substr(0, 8), today);
        EXPECT_LE(shown("lastTrans"), now);
    }
    EXPECT_TRUE(UIDriver::isTextVisible("测试商户一号店"));
    // The content is 700 high on a screen of 568, so the form has to scroll.
    EXPECT_EQ(biz->contentScollView()->contentSize(), (Size{320, 700}));
    EXPECT_EQ(biz->contentScollView()->autoresizingMask(), unsigned(FlexibleHeight));
    EXPECT_EQ(summaryRequests(), 1u);
    ASSERT_TRUE(waitFor([&] { return overlayGone(); }));
    EXPECT_TRUE(UIDriver::renderToPNG("biz_summary.png", window));

    ASSERT_TRUE(UIDriver::tap(biz->refreshButton()));
    // Exactly one request was counted above, so a count of two can come only from the tap.
    EXPECT_TRUE(waitFor([&] { return summaryRequests() == 2; }));
}

TEST_F(BizViewTest, FailedOrEmptyAnswersLeaveTheFormAsItWas) {
    showSummary();
    // The real answer must be in first: it supplies the figures to be kept, and arriving later it
    // would overwrite what the direct calls below show.
    ASSERT_TRUE(waitFor([&] { return shown("mchtName") == "测试商户一号店"; }));

    EXPECT_TRUE(biz->failureLabel()->isHidden());
    // A failed or unreadable answer leaves the figures and says so over them.
    const std::pair<std::string, std::optional<Json>> failures[] = {
        {"0", std::nullopt}, {"1", Json{{"success", true}, {"code", "0000"}}}, {"1", Json{{"obj", "none"}}}, {"1", Json(1)}};
    for (const auto& [status, reply] : failures) {
        // Hidden again each time, so that every case has to show the label itself.
        biz->failureLabel()->setHidden(true);
        biz->showSummary(status, reply);
        EXPECT_FALSE(biz->failureLabel()->isHidden()) << status << " " << (reply ? reply->dump() : "none");
    }
    EXPECT_EQ(shown("mchtName"), "测试商户一号店");
    EXPECT_EQ(shown("xfamount"), "￥1000038.49元");

    // The answer's own success flag and code are not consulted; missing keys blank the form.
    biz->showSummary("1", Json{{"success", false}, {"code", "0004"}, {"obj", {{"xfcount", 7}, {"thamount", -3}}}});
    EXPECT_EQ(shown("mchtName"), "");
    EXPECT_EQ(shown("xfamount"), "￥0.00元");
    EXPECT_EQ(shown("thamount"), "￥3.00元");
    EXPECT_EQ(shown("xfcount"), "7笔");
    // A missing surplus keeps its currency marks around empty text, unlike the missing total
    // xfamount, which becomes zero.
    EXPECT_EQ(shown("creditSurplus"), "￥元");
    EXPECT_TRUE(biz->failureLabel()->isHidden());
}

TEST_F(BizViewTest, AMemberSystemThatFailsIsSaidAndRefreshingShowsTheFiguresAgain) {
    for (auto script : {sim::MemberServer::Script::Status500, sim::MemberServer::Script::EmptyBody,
                        sim::MemberServer::Script::BareNumber}) {
        // Set before the screen is built, because showing it sends the request.
        peers->memberSystem()->setScript(script);
        showSummary();
        // The overlay must be gone as well, or the tap on refresh below would not reach the
        // button.
        ASSERT_TRUE(waitFor([&] { return overlayGone() && UIDriver::isTextVisible(BizView::kFailedText); }))
            << static_cast<int>(script);
        EXPECT_EQ(shown("mchtName"), "");
        peers->memberSystem()->setScript(sim::MemberServer::Script::Normal);
        ASSERT_TRUE(UIDriver::tap(biz->refreshButton()));
        ASSERT_TRUE(waitFor([&] { return shown("mchtName") == "测试商户一号店"; }));
        EXPECT_FALSE(UIDriver::isTextVisible(BizView::kFailedText));
    }
}

TEST_F(BizViewTest, MenuButtonOpensTheSideMenu) {
    showSummary();
    ASSERT_TRUE(waitFor([&] { return overlayGone(); }));
    ASSERT_TRUE(UIDriver::tap(biz->menuButton()));
    // Opening is awaited separately from the menu's text, so a failure tells which of the two did
    // not happen.
    ASSERT_TRUE(waitFor([&] { return container->isOpen(); }));
    ASSERT_TRUE(waitFor([&] { return UIDriver::isTextVisible("注销登录"); }));
    EXPECT_TRUE(UIDriver::renderToPNG("biz_side_menu_open.png", window));
}
