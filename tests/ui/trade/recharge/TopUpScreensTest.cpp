// Top-ups from the forms against the emulated reader and payment host: the confirmation
// starts the top-up the form prepared, the host's journal books it, a cancel returns to the
// root, and the second provider's form has the host check each new phone number once.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "sim/reader/ReaderCard.h"
#include "tests/ui/trade/support/PromptWalk.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/TelephoneVerifyTrade.h"
#include "ui/trade/recharge/TelephoneRecharge2TableViewController.h"
#include "ui/trade/recharge/TelephoneRechargeConfirmTableViewController.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace pos;
using platform::UIDriver;

namespace {

const std::string kCard = "6222021234567890128";
constexpr const char* kPin = "123456";
constexpr const char* kMobile = "13800138000";   // 中国移动 at the emulated host
constexpr const char* kUnicom = "13012345678";   // 中国联通

class TopUpScreensTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        auto globals = GlobleData::sharedInstance();
        globals->setMemeberShipQuota(std::nullopt);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        TelephoneRechargeTableViewController::registerScenes();
        root = std::make_shared<platform::ViewController>();
        navigation = std::make_shared<platform::NavigationController>(root);
        openWindow(navigation);
        window->layoutIfNeeded();
    }

    template <typename Form>
    std::shared_ptr<Form> open(const std::optional<std::string>& scene) {
        auto board = platform::Storyboard::named(TelephoneRechargeTableViewController::kStoryboard);
        auto screen = scene ? board->instantiateViewController(*scene) : board->instantiateInitialViewController();
        auto form = std::dynamic_pointer_cast<Form>(screen);
        navigation->pushViewController(form, false);
        window->layoutIfNeeded();
        trade_test::runUntil([&] { return form && form->appearance() == platform::ViewController::Appearance::Appeared; });
        return form;
    }

    // Confirms the form and waits for its confirmation screen.
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirm(TelephoneRechargeTableViewController& form) {
        EXPECT_TRUE(form.confirmButton()->isEnabled());
        UIDriver::tap(form.confirmButton());
        std::shared_ptr<TelephoneRechargeConfirmTableViewController> shown;
        trade_test::runUntil([&] {
            shown = std::dynamic_pointer_cast<TelephoneRechargeConfirmTableViewController>(navigation->topViewController());
            return shown && shown->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return shown;
    }

    // Types the number and ends its editing the way the keyboard's "完成" does.
    void enterPhone(TelephoneRechargeTableViewController& form, const std::string& number) {
        ASSERT_TRUE(UIDriver::type(form.telephoneTF(), number));
        form.nextButtonIsClicked();
    }
    // Opens the first provider's form, keys the number with the amount the picker shows and
    // confirms it, up to the confirmation screen.
    void confirmFirstProvider(std::shared_ptr<TelephoneRechargeTableViewController>& form,
                              std::shared_ptr<TelephoneRechargeConfirmTableViewController>& confirmation) {
        form = open<TelephoneRechargeTableViewController>(std::nullopt);
        ASSERT_TRUE(form);
        form->pickerView()->doneButtonDidClicked();
        enterPhone(*form, kMobile);
        confirmation = confirm(*form);
        ASSERT_TRUE(confirmation);
    }
    bool checked(TelephoneRecharge2TableViewController& form) {
        // Until the check has ended and its progress panel has gone (it takes the touches while it shows).
        return trade_test::runUntil([&] {
            return !form.telephoneVerifyTrade() && GlobleData::sharedInstance()->isIDLE() && form.HUD()->alpha() < 0.01;
        });
    }

    std::shared_ptr<platform::ViewController> root;
};

}  // namespace

TEST_F(TopUpScreensTest, AFirstProviderTopUpReachesTheHostWithTheNumberAndTheAmount) {
    auto form = open<TelephoneRechargeTableViewController>(std::nullopt);
    ASSERT_TRUE(form);
    form->pickerView()->doneButtonDidClicked();
    enterPhone(*form, kMobile);
    render("topup_form.png");
    auto confirmation = confirm(*form);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title(), "确认信息");
    EXPECT_TRUE(UIDriver::isTextVisible(kMobile));
    EXPECT_TRUE(UIDriver::isTextVisible("50元"));
    render("topup_confirm.png");

    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    auto result = test::PromptWalk(navigation, window).untilResult();
    ASSERT_TRUE(result);
    render("topup_result.png");
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    const auto requests = requestsOfType(TelephoneRechargeTrade::kTradeType);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("telephone", ""), kMobile);
    EXPECT_EQ(requests[0].value("business_code", ""), TelephoneRechargeTableViewController::kBusinessCode);
    EXPECT_EQ(host.journal().netDebit(kCard), 5000);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_EQ(confirmation->telephoneRechargeTrade(), nullptr) << "the confirmation let go of the ended trade";
}

// A quick second tap on the form's confirm button, and on the confirmation's, acts no more
// than the first: one confirmation is opened and one top-up is paid.
TEST_F(TopUpScreensTest, ADoubleTapOpensOneConfirmationAndPaysOneTopUp) {
    auto form = open<TelephoneRechargeTableViewController>(std::nullopt);
    ASSERT_TRUE(form);
    form->pickerView()->doneButtonDidClicked();
    enterPhone(*form, kMobile);
    ASSERT_TRUE(form->confirmButton()->isEnabled());
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    // The second tap lands during the confirmation's slide (a plain tap waits for it to end).
    ASSERT_TRUE(UIDriver::tapAtOnce(form->confirmButton()));
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirmation;
    ASSERT_TRUE(trade_test::runUntil([&] {
        confirmation = std::dynamic_pointer_cast<TelephoneRechargeConfirmTableViewController>(navigation->topViewController());
        return confirmation && confirmation->appearance() == platform::ViewController::Appearance::Appeared;
    }));
    EXPECT_EQ(navigation->viewControllers().size(), 3u) << "the root, the form and one confirmation";
    ASSERT_TRUE(confirmation->telephoneRechargeTrade());

    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kPin);
    ASSERT_TRUE(UIDriver::tap(confirmation->confirmButton()));
    // Refused while the first press's trade runs; its message must leave the answer to the SMS
    // receipt, which may come while it still shows, to the receipt screen under it.
    ASSERT_TRUE(UIDriver::tap(confirmation->confirmButton()));
    auto result = test::PromptWalk(navigation, window).untilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_EQ(requestsOfType(TelephoneRechargeTrade::kTradeType).size(), 1u);
    EXPECT_EQ(host.journal().netDebit(kCard), 5000);
}

TEST_F(TopUpScreensTest, ACancelledTopUpReturnsToTheRootWithoutAResult) {
    std::shared_ptr<TelephoneRechargeTableViewController> form;
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirmation;
    ASSERT_NO_FATAL_FAILURE(confirmFirstProvider(form, confirmation));
    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    test::PromptWalk walk(navigation, window);
    walk.cancelAtReceipt = true;
    EXPECT_EQ(walk.until([&](const auto& top) { return top == root; }), root);
    EXPECT_TRUE(requestsOfType(TelephoneRechargeTrade::kTradeType).empty());
    EXPECT_EQ(host.journal().netDebit(kCard), 0);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

// A confirmation pressed while another trade runs says so; pressed again later it starts.
TEST_F(TopUpScreensTest, AConfirmationPressedWhileBusyStartsOnTheNextPress) {
    std::shared_ptr<TelephoneRechargeTableViewController> form;
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirmation;
    ASSERT_NO_FATAL_FAILURE(confirmFirstProvider(form, confirmation));
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    confirmation->confirmBtnTouchUpInside();
    EXPECT_TRUE(UIDriver::waitForText(ServiceConfirmTableViewController::kBusyText, 300));
    EXPECT_EQ(navigation->topViewController(), confirmation);
    // The message goes by itself.
    ASSERT_TRUE(trade_test::runUntil([] { return !UIDriver::isTextVisible(ServiceConfirmTableViewController::kBusyText); }));

    otherRoad.reset();
    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    auto result = test::PromptWalk(navigation, window).untilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    EXPECT_EQ(requestsOfType(TelephoneRechargeTrade::kTradeType).size(), 1u);
}

TEST_F(TopUpScreensTest, TheSecondProviderChecksEachNewNumberOnceAndTopsUpAConfirmedOne) {
    auto form = open<TelephoneRecharge2TableViewController>(TelephoneRecharge2TableViewController::kSceneIdentifier);
    ASSERT_TRUE(form);
    form->pickerView()->doneButtonDidClicked();
    enterPhone(*form, kMobile);
    ASSERT_TRUE(checked(*form));
    EXPECT_EQ(form->HUD()->labelText(), TelephoneRecharge2TableViewController::kCheckingText);
    EXPECT_EQ(form->footerLabel()->text(), "中国移动");
    EXPECT_EQ(form->footerLabel()->textColor(), platform::Color::blueColor());
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    render("topup2_checked.png");

    form->telephoneTF()->becomeFirstResponder();
    form->nextButtonIsClicked();
    ASSERT_TRUE(checked(*form));
    EXPECT_EQ(requestsOfType(TelephoneVerifyTrade::kTradeType).size(), 1u) << "the confirmed number is not checked again";

    // Another number of the right shape is not confirmed until the host has checked it.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(form->telephoneTF()->deleteBackward());
    ASSERT_TRUE(UIDriver::type(form->telephoneTF(), kUnicom));
    EXPECT_EQ(form->telephoneTF()->textColor, platform::Color::blackColor());
    EXPECT_FALSE(form->confirmButton()->isEnabled()) << "an unchecked number";
    form->nextButtonIsClicked();
    ASSERT_TRUE(checked(*form));
    EXPECT_EQ(form->footerLabel()->text(), "中国联通");
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    const auto checks = requestsOfType(TelephoneVerifyTrade::kTradeType);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].value("telephone", ""), kUnicom);

    auto confirmation = confirm(*form);
    ASSERT_TRUE(confirmation);
    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    auto result = test::PromptWalk(navigation, window).untilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    const auto requests = requestsOfType(918);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("telephone", ""), kUnicom);
    EXPECT_EQ(requests[0].value("business_code", ""), TelephoneRecharge2TableViewController::kBusinessCode);
    EXPECT_EQ(host.journal().netDebit(kCard), 5000);
}

TEST_F(TopUpScreensTest, ARefusedOrFailedCheckKeepsConfirmDisabled) {
    const struct {
        const char* name;
        std::function<void(sim::PaymentHost&)> script;
        const char* footer;
        platform::Color colour;
    } cases[] = {
        {"refused", [](sim::PaymentHost& h) { h.tradeService().scripts().declineNext(924, "SJ"); }, "SJ手机号码不支持",
         platform::Color::blueColor()},
        {"link lost", [](sim::PaymentHost& h) { h.tradeService().addFault(924, sim::MessageFault::Close); },
         TelephoneRecharge2TableViewController::kCheckFailedText, platform::Color::redColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = open<TelephoneRecharge2TableViewController>(TelephoneRecharge2TableViewController::kSceneIdentifier);
        ASSERT_TRUE(form);
        form->pickerView()->doneButtonDidClicked();
        c.script(host);
        enterPhone(*form, kMobile);
        ASSERT_TRUE(checked(*form));
        EXPECT_EQ(form->footerLabel()->text(), c.footer);
        EXPECT_EQ(form->footerLabel()->textColor(), c.colour);
        EXPECT_FALSE(form->confirmButton()->isEnabled());
        EXPECT_FALSE(form->lastCheckInfo().isValid);
        navigation->popToRootViewController(false);
    }
}

TEST_F(TopUpScreensTest, NoCheckStartsWhileAnotherTradeRuns) {
    auto form = open<TelephoneRecharge2TableViewController>(TelephoneRecharge2TableViewController::kSceneIdentifier);
    ASSERT_TRUE(form);
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    enterPhone(*form, kMobile);
    EXPECT_TRUE(UIDriver::waitForText(TelephoneRechargeTableViewController::kBusyText, 300));
    EXPECT_EQ(form->telephoneVerifyTrade(), nullptr);
    EXPECT_FALSE(form->flag(TelephoneRechargeTableViewController::kPhoneFlag));
    EXPECT_TRUE(requestsOfType(TelephoneVerifyTrade::kTradeType).empty());
}

// The top-up asks the reader and the phone for a swiped card only; a chip inserted is refused
// as it goes in, with words naming the stripe, and the operator is back on the form with the
// number and the amount kept.
TEST_F(TopUpScreensTest, AChipIsRefusedAtOnceAndTheFormKeepsTheNumberAndTheAmount) {
    std::shared_ptr<TelephoneRechargeTableViewController> form;
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirmation;
    ASSERT_NO_FATAL_FAILURE(confirmFirstProvider(form, confirmation));
    reader->removeCard();
    ASSERT_TRUE(UIDriver::tap(confirmation->confirmButton()));
    ASSERT_TRUE(trade_test::runUntil([&] {
        const auto shown = reader->screen();
        return std::find(shown.begin(), shown.end(), "请刷卡") != shown.end() &&
               confirmation->messageLabel()->text() == "请刷卡";
    })) << "the reader and the phone ask for a swipe only";

    reader->presentCard(sim::ReaderCard::chip());
    ASSERT_TRUE(trade_test::runUntil([&] { return UIDriver::isTextVisible("该业务暂不支持IC卡[FF18]"); }));
    ASSERT_TRUE(trade_test::runUntil([&] {
        return navigation->topViewController() == form && form->appearance() == platform::ViewController::Appearance::Appeared;
    }));
    EXPECT_EQ(form->telephoneTF()->text(), kMobile);
    EXPECT_EQ(form->amountLabel()->text(), "50元");
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    EXPECT_TRUE(requestsOfType(TelephoneRechargeTrade::kTradeType).empty());
    EXPECT_EQ(reader->commandsOf(0x8A, 0x03).size(), 0u) << "no PIN asked";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    reader->removeCard();
}
