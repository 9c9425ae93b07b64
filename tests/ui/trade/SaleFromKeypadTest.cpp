// The sale from the amount keypad against the emulated reader (no signature pad, so the phone
// prompts for the signature) and the payment host, whose journal is the money oracle: the
// approved sale through signature, confirmation, SMS receipt, wait and result screens; and
// the sale whose outcome the terminal cannot know, reversed from the result screen; and a card
// tapped while the sale waits for a swipe or an insert.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "signature/SignView.h"
#include "tests/ui/trade/support/KeypadSaleSuite.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/WaitView.h"

using namespace pos;
using platform::UIDriver;

namespace {

const std::string kSaleFromKeypadCard = "6222021234567890128";
constexpr const char* kSaleFromKeypadPin = "123456";

class SaleFromKeypadTest : public test::KeypadSaleSuite {
protected:
    // Keys 12.34, pays, signs, confirms and sends the receipt to a phone number.
    void sellFromKeypad() {
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin(kSaleFromKeypadPin);
        tapKeys(pay->numBtns(), "1234");
        ASSERT_EQ(pay->sumLabel()->text(), "￥ 12.34   ");
        ASSERT_TRUE(UIDriver::tap(pay->payBtn()));
        signConfirmAndSend();
    }
    void signConfirmAndSend() {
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
    EXPECT_EQ(host.journal().netDebit(kSaleFromKeypadCard), 1234);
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
    EXPECT_EQ(host.journal().netDebit(kSaleFromKeypadCard), 0) << "the reversal gave the money back";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    render("sale_reversed.png");
}

// Above the contactless limit the sale waits for a swipe or an insert: a tapped card is refused
// with words naming the ways the sale takes, over the keypad, which shows the amount keyed
// again and no result screen. The same amount is then paid with the card swiped.
TEST_F(SaleFromKeypadTest, ATappedCardAboveTheContactlessLimitIsRefusedAndTheAmountStaysKeyed) {
    reader->removeCard();
    tapKeys(pay->numBtns(), "100001");
    ASSERT_EQ(pay->sumLabel()->text(), "￥ 1000.01   ");
    ASSERT_TRUE(UIDriver::tap(pay->payBtn()));
    ASSERT_TRUE(trade_test::runUntil([&] {
        const auto shown = reader->screen();
        return std::find(shown.begin(), shown.end(), "请刷卡 / 插卡") != shown.end() &&
               pay->messageLabel()->text() == "请刷卡或插IC卡";
    })) << "the reader and the phone ask for a swipe or an insert";

    reader->presentCard(sim::ReaderCard::contactless());
    ASSERT_TRUE(trade_test::runUntil([&] { return UIDriver::isTextVisible("该业务暂不支持挥卡[FF41]"); }));
    EXPECT_TRUE(UIDriver::isTextVisible("请刷卡或插IC卡,再进行交易"));
    EXPECT_TRUE(UIDriver::isTextVisible("￥ 1000.01"));
    render("sale_tap_refused.png");
    // Past the words' time on screen, later than a result would have come up.
    ASSERT_TRUE(trade_test::runUntil([&] { return !UIDriver::isTextVisible("[FF41]"); }));
    EXPECT_EQ(navigation->topViewController(), pay) << "no result screen";
    EXPECT_EQ(pay->num(), "1000.01");
    EXPECT_EQ(pay->sumLabel()->text(), "￥ 1000.01   ");
    EXPECT_TRUE(pay->messageView()->isHidden());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_TRUE(requestsOfType(901).empty());

    reader->removeCard();
    reader->presentCard(sim::ReaderCard::stripe());
    reader->typePin(kSaleFromKeypadPin);
    ASSERT_TRUE(UIDriver::tap(pay->payBtn()));
    signConfirmAndSend();
    auto result = waitForScreen<ResultView>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    const auto requests = requestsOfType(901);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["amount"], "000000100001");
    EXPECT_EQ(host.journal().netDebit(kSaleFromKeypadCard), 100001);
}
