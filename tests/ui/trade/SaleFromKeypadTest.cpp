// The sale from the amount keypad against the emulated reader (no signature pad, so the phone
// prompts for the signature) and the payment host, whose journal is the money oracle: the
// approved sale through signature, confirmation, SMS receipt, wait and result screens; and
// the sale whose outcome the terminal cannot know, reversed from the result screen.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "net/http/MemberSystemManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "signature/SignView.h"
#include "sim/member/MemberServer.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/WaitView.h"

using namespace pos;
using platform::UIDriver;

namespace {

const std::string kCard = "6222021234567890128";
constexpr const char* kPin = "123456";

class WindowDelegate : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::Window> mainWindow() const override { return window; }
};

class SaleFromKeypadTest : public trade_test::SignedInSuite {
protected:
    static void SetUpTestSuite() {
        SignedInSuite::SetUpTestSuite();
        sim::MemberServer::Options options;
        options.port = 0;  // any free port: other test binaries run at the same time
        member = new sim::MemberServer(options);
        ASSERT_TRUE(member->start());
        MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", member->port());
    }
    static void TearDownTestSuite() {
        member->stop();
        delete member;
        SignedInSuite::TearDownTestSuite();
    }

    // A reader without the signature pad: the phone asks for the signature.
    sim::ReaderCommandHandler::Config readerConfig() const override {
        sim::ReaderCommandHandler::Config config;
        config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kSignatureBit);
        return config;
    }

    void SetUp() override {
        SignedInSuite::SetUp();
        platform::Application::shared().reset();
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        HostSettings::shared().setTradePort(host.trade().port());
        auto globals = GlobleData::sharedInstance();
        globals->setDeviceInfo(RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1));
        globals->setMemeberShipQuota(std::nullopt);
        globals->setIsIDLE(true);
        pay = std::make_shared<PayView>();
        navigation = std::make_shared<platform::NavigationController>(pay);
        window = std::make_shared<platform::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        delegate->window = window;
        platform::Application::shared().setDelegate(delegate);
        window->layoutIfNeeded();
    }
    void TearDown() override {
        platform::Application::shared().reset();
        HostSettings::shared().reset();
    }

    template <typename Screen>
    std::shared_ptr<Screen> waitForScreen() {
        std::shared_ptr<Screen> found;
        trade_test::runUntil([&] {
            found = std::dynamic_pointer_cast<Screen>(navigation->topViewController());
            return found && found->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return found;
    }
    // Taps the keys of a number pad through the window.
    static void tapKeys(const std::vector<std::shared_ptr<platform::Button>>& pad, const std::string& keys) {
        for (char k : keys) {
            for (const auto& button : pad) {
                if (NumberKey::keyForTag(button->tag()) != std::string(1, k)) continue;
                ASSERT_TRUE(UIDriver::tap(button));
            }
        }
    }
    void render(const std::string& name) { EXPECT_TRUE(UIDriver::renderToPNG(name, window)); }

    // Keys 12.34, pays, signs, confirms and sends the receipt to a phone number.
    void sellFromKeypad() {
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin(kPin);
        tapKeys(pay->numBtns(), "1234");
        ASSERT_EQ(pay->sumLabel()->text(), "￥ 12.34   ");
        ASSERT_TRUE(UIDriver::tap(pay->payBtn()));

        auto sign = waitForScreen<SignView>();
        ASSERT_TRUE(sign);
        window->renderImage();
        const platform::Rect palette = sign->palette()->frame();
        UIDriver::pan(window, {palette.minX() + 60, palette.midY() - 30}, {palette.maxX() - 60, palette.midY() + 30},
                      8);
        ASSERT_TRUE(UIDriver::tapText("确认签名"));

        ASSERT_TRUE(waitForScreen<ConfirmView>());
        render("sale_confirm_signature.png");
        ASSERT_TRUE(UIDriver::tapText(ConfirmView::kConfirmTitle));

        auto sms = waitForScreen<SmsView>();
        ASSERT_TRUE(sms);
        tapKeys(sms->numBtns(), "13800138000");
        render("sale_sms.png");
        ASSERT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
    }

    static inline sim::MemberServer* member = nullptr;
    std::shared_ptr<WindowDelegate> delegate = std::make_shared<WindowDelegate>();
    std::shared_ptr<PayView> pay;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<platform::Window> window;
};

}  // namespace

TEST_F(SaleFromKeypadTest, ApprovedSaleOfTwelveThirtyFour) {
    sellFromKeypad();
    ASSERT_TRUE(waitForScreen<WaitView>());
    auto result = waitForScreen<ResultView>();
    ASSERT_TRUE(result);
    render("sale_result.png");
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_TRUE(UIDriver::isTextVisible(ResultView::kBackTitle));
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_EQ(pay->consumeTrade(), nullptr);

    const auto requests = requestsOfType(901);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["amount"], "000000001234");
    EXPECT_EQ(requests[0]["business_code"], PayView::kCardBusinessCode);
    EXPECT_EQ(requests[0]["sms_telephone"], "13800138000");
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);
    EXPECT_EQ(reader->printedSlips().size(), 2u);

    ASSERT_TRUE(UIDriver::tapText(ResultView::kBackTitle));
    ASSERT_TRUE(trade_test::runUntil([&] { return navigation->topViewController() == pay; }));
}

TEST_F(SaleFromKeypadTest, UnknownOutcomeIsReversedFromTheResultScreen) {
    host.tradeService().addFault(901, sim::MessageFault::Close);
    sellFromKeypad();
    auto result = waitForScreen<ResultView>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->tradeResult().needVoid);
    ASSERT_TRUE(UIDriver::isTextVisible(ResultView::kReversingText));
    EXPECT_TRUE(result->backBtn()->isHidden());
    render("sale_reversing.png");

    ASSERT_TRUE(trade_test::runUntil([&] { return !result->backBtn()->isHidden(); }));
    EXPECT_FALSE(result->isAutoVoiding());
    EXPECT_FALSE(result->tradeResult().needVoid);
    EXPECT_EQ(requestsOfType(904).size(), 1u);
    EXPECT_EQ(requestsOfType(904)[0]["old_trace"], requestsOfType(901)[0]["trace"]);
    EXPECT_EQ(host.journal().netDebit(kCard), 0) << "the reversal gave the money back";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    render("sale_reversed.png");
}
