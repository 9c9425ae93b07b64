// The products tab against the embedded reader, payment host and member system: the grid laid
// out from the operator's quota and the reader's contactless flag, the product screens opened
// by storyboard identifier (or the missing scene said), the sign-in taking the idle flag like
// every other start, and the balance query run from the tab to its result screen.
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/ProductsView.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "core/MemberShipQuota.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationSimulator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "support/SuitePeers.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/ResultView.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"

using namespace platform;
using pos::GlobleData;
using pos::ProductsView;

namespace {

constexpr double kProductsViewTimeScale = 0.1;
// Logical seconds: 60 real seconds at the shortened scale.
constexpr double kProductsViewWait = 60 / kProductsViewTimeScale;
constexpr const char* kAllProducts =
    "0000000001_10|0000000005_100|0000000008_1|0000000006_30|0000000011_30|3400000011_1|1500000012_1|"
    "5000000012_20000950";

// The application's main window is the test's: the prompts show in it.
class ProductsWindowHost : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::Window> mainWindow() const override { return window; }
};

class ProductsViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        peers = pos::test::SuitePeers::start(settings, kProductsViewTimeScale, &error);
        ASSERT_TRUE(peers) << error;
    }
    static void TearDownTestSuite() { pos::test::SuitePeers::stop(peers); }

    void SetUp() override {
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        LocationSimulator::shared().reset();
        LocationSimulator::shared().setPosition(31.2304, 121.4737);
        auto global = GlobleData::sharedInstance();
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        global->setHasLogin(false);
        global->setTerminalCap(std::nullopt);
        global->setMemeberShipQuota(std::nullopt);
        global->setDeviceInfo(
            pos::RDeviceInfo(std::string("R8-EMU-0001"), peers->reader()->identifier().toString(), 1));
    }
    void TearDown() override {
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            waitFor([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
        }
        Application::shared().reset();
        EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the test left the reader held";
    }

    // The tab as the root of a navigation stack in a new key window, with a tab bar beside it.
    std::shared_ptr<ProductsView> showProducts(const std::optional<std::string>& quota,
                                               std::optional<bool> contactless) {
        auto global = GlobleData::sharedInstance();
        global->setMemeberShipQuota(quota ? std::optional(pos::MemberShipQuota(quota)) : std::nullopt);
        if (contactless) {
            pos::KLC_TerminalConfig capabilities;
            capabilities.isSuportRF = *contactless;
            global->setTerminalCap(capabilities);
        } else {
            global->setTerminalCap(std::nullopt);
        }
        auto products = std::make_shared<ProductsView>();
        tabBar = std::make_shared<View>(Rect(0, 518, 320, 50));
        tabBar->setBackgroundColor(Color::white(0.3));
        products->setTabView(tabBar);
        navigation = std::make_shared<NavigationController>(products);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->rootViewController()->view()->addSubview(tabBar);
        window->layoutIfNeeded();
        windowHost->window = window;  // the window the prompts show in
        Application::shared().setDelegate(windowHost);
        settle();
        return products;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) RunLoop::main()->runOnce(seconds(0));
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kProductsViewWait));
    }
    bool tapProduct(int tag) { return UIDriver::tap(UIDriver::findByTag(tag)); }
    // Waits for the result screen and returns to the tab.
    std::shared_ptr<pos::ResultView> awaitResult() {
        std::shared_ptr<pos::ResultView> result;
        waitFor([&] {
            result = std::dynamic_pointer_cast<pos::ResultView>(navigation->topViewController());
            return result != nullptr;
        });
        if (!result) return nullptr;
        waitFor([&] { return result->view()->window() != nullptr; });
        navigation->finishTransition();
        settle();
        return result;
    }
    size_t signInRequests() const { return peers->paymentHost()->journal().messagesOfType(900).size(); }

    static inline std::unique_ptr<pos::EmbeddedPeers> peers;
    static inline pos::AppSettings settings;
    std::shared_ptr<View> tabBar;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::shared_ptr<ProductsWindowHost> windowHost = std::make_shared<ProductsWindowHost>();
};

}  // namespace

// The buttons in grid order with their frames: a product the quota lacks leaves no gap, the
// contactless upload needs the card products and a reader that takes contactless cards.
TEST_F(ProductsViewTest, GridFollowsTheQuotaAndTheReadersContactlessFlag) {
    struct Case {
        const char* name;
        std::optional<std::string> quota;
        std::optional<bool> contactless;
        std::vector<int> tags;
        const char* picture;
    };
    const Case cases[] = {
        {"repayment and medical only", "0000000005_100|3400000011_10", std::nullopt, {10003, 10007}, nullptr},
        {"cards with a contactless reader",
         "0000000001_10|0000000005_100",
         true,
         {10001, 10002, 10008, 10003},
         "products_contactless.png"},
        {"cards, reader without contactless", "0000000001_10|0000000005_100", false, {10001, 10002, 10003}, nullptr},
        {"cards, capabilities not read", "0000000001_10", std::nullopt, {10001, 10002}, nullptr},
        {"no cards, contactless reader", "0000000006_30", true, {10005}, nullptr},
        {"every product",
         kAllProducts,
         true,
         {10001, 10002, 10008, 10003, 10004, 10005, 10006, 10007, 10009, 10010},
         "products_all.png"},
        {"no quota", std::nullopt, true, {}, nullptr},
        {"a quota that was not text (read as none)", "", true, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto products = showProducts(c.quota, c.contactless);
        std::vector<int> tags;
        const auto& buttons = products->toolView()->subviews();
        for (size_t i = 0; i < buttons.size(); ++i) {
            tags.push_back(buttons[i]->tag());
            EXPECT_EQ(buttons[i]->frame(), Rect((i % 4) * 75.0, (i / 4) * 70.0, 75, 70)) << buttons[i]->tag();
        }
        EXPECT_EQ(tags, c.tags);
        // An empty grid says why instead of looking like a screen still loading.
        EXPECT_EQ(UIDriver::isTextVisible(ProductsView::kNoProductsText), c.tags.empty());
        EXPECT_EQ(products->toolView()->frame(), Rect(12, 30, 296, 270));
        if (c.picture) {
            EXPECT_TRUE(UIDriver::renderToPNG(c.picture, window));
        }
    }
}

TEST_F(ProductsViewTest, ProductScreensOpenByIdentifierOrSayTheSceneIsMissing) {
    struct Row {
        int tag;
        const char* storyboard;
        const char* scene;  // null: the storyboard's initial scene
    };
    const Row rows[] = {
        {10008, "Other", "UploadQPboc"},
        {10003, "Other", "CreditCardIssueBank"},
        {10004, "SuperTransfer", nullptr},
        {10005, "TelephoneRecharge", nullptr},
        {10006, "TelephoneRecharge", "TelephoneRecharge2"},
        {10007, "Other", "RazazUdo"},
        {10009, "Other", "MongoTexiViewController"},
        {10010, "Other", "MetroTexiViewController"},
    };
    auto products = showProducts(kAllProducts, true);
    auto registered = [](const Row& row) {
        auto board = Storyboard::named(row.storyboard);
        if (!board) return false;
        return (row.scene ? board->instantiateViewController(row.scene) : board->instantiateInitialViewController()) !=
               nullptr;
    };
    // Until a scene exists its button says so and stays on the tab.
    bool saidMissing = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        if (registered(row)) continue;
        ASSERT_TRUE(tapProduct(row.tag));
        ASSERT_TRUE(UIDriver::waitForText(ProductsView::kSceneMissingText, kProductsViewWait));
        if (!saidMissing) {
            EXPECT_TRUE(UIDriver::renderScreenToPNG("products_scene_missing.png"));
        }
        saidMissing = true;
        EXPECT_EQ(navigation->topViewController(), products);
        ASSERT_TRUE(UIDriver::pressAlertButton("确定") || UIDriver::pressAlertButton("好"));
        waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); });
    }
    // Once registered, each button pushes its own scene.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        auto scene = std::make_shared<ViewController>();
        if (!registered(row)) {
            Storyboard::registerScene(
                row.storyboard, row.scene ? row.scene : "initial", [scene] { return scene; }, row.scene == nullptr);
        }
        navigation->popToRootViewController(false);
        settle();
        ASSERT_TRUE(tapProduct(row.tag));
        ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 2; }));
        EXPECT_NE(navigation->topViewController(), products);
    }
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

namespace {

// The busy words came up for the press just made; the next press waits until they have gone.
bool productsRefusedWithWords() {
    const bool shown = UIDriver::waitForText(pos::TradeLaunch::kBusyText);
    EXPECT_TRUE(RunLoop::main()->runUntil([] { return !UIDriver::isTextVisible(pos::TradeLaunch::kBusyText); },
                                          seconds(10)));
    return shown;
}

}  // namespace

// The sign-in takes the idle flag in one step: pressed while another trade runs it starts
// nothing and says why (so does the balance), and a second press while it runs starts no
// second one.
TEST_F(ProductsViewTest, SignInIsGuardedByTheIdleFlag) {
    auto products = showProducts("0000000001_10", std::nullopt);
    const size_t before = signInRequests();

    auto otherRoad = pos::ReaderHold::take();  // another screen's trade runs
    ASSERT_TRUE(otherRoad);
    ASSERT_TRUE(tapProduct(ProductsView::kSignInTag));
    EXPECT_FALSE(products->checkInTrade());
    EXPECT_TRUE(productsRefusedWithWords()) << "the sign-in";
    ASSERT_TRUE(tapProduct(ProductsView::kBalanceTag));
    EXPECT_FALSE(products->balanceTrade());
    EXPECT_TRUE(productsRefusedWithWords()) << "the balance";
    otherRoad.reset();

    ASSERT_TRUE(tapProduct(ProductsView::kSignInTag));
    auto running = products->checkInTrade();
    ASSERT_TRUE(running);
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE());
    ASSERT_TRUE(tapProduct(ProductsView::kSignInTag));
    ASSERT_TRUE(tapProduct(ProductsView::kBalanceTag));
    EXPECT_EQ(products->checkInTrade(), running);
    EXPECT_FALSE(products->balanceTrade());

    auto result = awaitResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().transactionType, pos::CheckInTrade::kTradeType);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_FALSE(products->checkInTrade());
    EXPECT_EQ(signInRequests(), before + 1);
    EXPECT_TRUE(UIDriver::renderScreenToPNG("products_sign_in_result.png"));
}

TEST_F(ProductsViewTest, BalanceFromTheTabRunsToItsResult) {
    auto products = showProducts("0000000001_10", std::nullopt);
    ASSERT_TRUE(tapProduct(ProductsView::kSignInTag));
    ASSERT_TRUE(awaitResult());
    navigation->popToRootViewController(false);
    settle();

    peers->readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers->readerHandler()->typePin("123456");
    ASSERT_TRUE(tapProduct(ProductsView::kBalanceTag));
    ASSERT_TRUE(products->balanceTrade());
    // Progress texts hide the tab bar while the query runs.
    EXPECT_TRUE(waitFor([&] { return tabBar->isHidden(); }));
    EXPECT_TRUE(UIDriver::renderToPNG("products_balance_running.png", window));

    auto result = awaitResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().transactionType, pos::BalanceTrade::kTradeType);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_EQ(result->tradeResult().amount, "100000.00");
    EXPECT_TRUE(UIDriver::isTextVisible("余额查询"));
    EXPECT_TRUE(UIDriver::renderScreenToPNG("products_balance_result.png"));
    EXPECT_TRUE(waitFor([&] { return !tabBar->isHidden(); }));
    EXPECT_FALSE(products->balanceTrade());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_EQ(peers->paymentHost()->journal().messagesOfType(905).size(), 1u);
}
