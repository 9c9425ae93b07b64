// The taxi fare screens against the emulated reader and the payment host: the cash-back offer
// from the operator's quota, the fare keyed in cents, and the fare trade of each screen with
// its product, trade type and additional amount.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "sim/reader/ReaderCard.h"
#include "tests/ui/trade/support/ServiceScreenSuite.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/taxi/MetroTexiViewController.h"
#include "ui/trade/taxi/MongoTexiViewController.h"
#include "ui/trade/taxi/TexiFare.h"

using namespace pos;
using platform::UIDriver;
using sim::ReaderCard;

namespace {

// Follows a taxi fare from the keyed cents to the debit in the host's journal. The quota text
// yields an optional offer, TexiFare works out what is left to pay, and the screen shows both
// figures before a swiped card and its PIN send the trade. The quota is set before a screen is
// opened, and each test returns to the root or ends before another screen is needed. This card
// number is the account whose net debit the journal is asked for.
const std::string kTaxiScreensPayer = "6222021234567890128";

TEST(TexiFareTest, TheOfferAndThePaymentAreWholeCents) {
    struct Case {
        std::optional<std::string> quota;
        std::optional<TexiFare::Offer> offer;
    };
    // The last three digits are the cash-back in yuan and whatever stands before them is the fare
    // it starts from: "49.99005" splits into 49.99 and 005, giving 4999 and 500 cents. With
    // nothing before the three digits, as in "010", there is no offer, while a front part that is
    // not a number counts as zero.
    const std::vector<Case> cases = {
        {"50010", TexiFare::Offer{5000, 1000}},
        {"49.99005", TexiFare::Offer{4999, 500}},
        {"0010", TexiFare::Offer{0, 1000}},
        {"010", std::nullopt},
        {std::nullopt, std::nullopt},
        {"abc010", TexiFare::Offer{0, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quota.value_or("(none)"));
        EXPECT_EQ(TexiFare::offerFromQuota(c.quota), c.offer);
    }
    const TexiFare::Offer offer{5000, 1000};
    // The offer applies from its starting fare upwards, so 4999 is paid in full and 5000 becomes
    // 4000. The result is not held at zero: a fare of 500 less 1000 gives -500, which the screen
    // relies on to refuse it.
    EXPECT_EQ(TexiFare::payCents(4999, offer), 4999);
    EXPECT_EQ(TexiFare::payCents(5000, offer), 4000);
    EXPECT_EQ(TexiFare::payCents(500, TexiFare::Offer{0, 1000}), -500);
    EXPECT_EQ(TexiFare::payCents(1234, std::nullopt), 1234);
    EXPECT_EQ(TexiFare::yuan(-500), "-5.00");
    EXPECT_EQ(TexiFare::yuan(12345678), "123456.78");
    // The space in front is skipped and reading stops at the "x"; 7.555 is 755.5 cents, rounded up
    // to 756.
    EXPECT_EQ(TexiFare::leadingCents(" 7.555x"), 756);
}

class TaxiScreensTest : public test::ServiceScreenSuite {
protected:
    void SetUp() override {
        ServiceScreenSuite::SetUp();
        // The tests open their screens by scene name, so the scenes are registered before a test
        // body runs.
        MongoTexiViewController::registerScenes();
    }
    // Pays the keyed fare with a swiped card and its PIN, up to the result screen, approved.
    void payBySwipe(MongoTexiViewController& screen, std::shared_ptr<ResultView>& result) {
        // The card and the PIN are lined up before the pay button is tapped, so the reader has
        // both when the trade asks. The result goes out through a reference because ASSERT macros
        // need a function returning void; callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
        // with it.
        reader->presentCard(ReaderCard::stripe());
        reader->typePin("123456");
        ASSERT_TRUE(UIDriver::tap(screen.payButton()));
        result = waitForResult();
        ASSERT_TRUE(result);
        reader->removeCard();
        EXPECT_EQ(result->tradeResult().returnCode, "00");
    }
    // Waits for a result screen that has finished appearing, not just one that was pushed. If the
    // time runs out, the last look is returned, which is null when another screen is on top.
    std::shared_ptr<ResultView> waitForResult() {
        std::shared_ptr<ResultView> result;
        trade_test::runUntil([&] {
            result = std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
            return result && result->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return result;
    }
};

TEST_F(TaxiScreensTest, KeysShowTheFareAndWhatThePassengerPays) {
    // A quota entry is a product code, an underscore and the offer text; entries are separated by
    // a bar.
    setQuota("5000000012_50010");
    auto screen = open<MongoTexiViewController>(MongoTexiViewController::kScene);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->tipLabel()->isHidden());
    EXPECT_EQ(screen->tipLabel()->text(), "50.00元返现10.00元");
    auto& field = *screen->inputTextField();
    struct Step {
        std::string keys;  // "<" deletes
        std::string fare;
        std::string pays;
    };
    // The steps build on one another in the same field. Digits move in from the right, so "4999"
    // is 49.99, and "5678" after 12.34 makes 123456.78. That is the longest fare: the next "9" is
    // ignored, as is the letter "a". Reaching 50.00 brings the 10.00 cash-back in, and falling to
    // 12.34 takes it out again.
    const std::vector<Step> steps = {
        {"", "0.00", "0.00元"},         {"4999", "49.99", "49.99元"},      {"<<<<5000", "50.00", "40.00元"},
        {"<<<<1234", "12.34", "12.34元"}, {"5678", "123456.78", "123446.78元"}, {"9", "123456.78", "123446.78元"},
        {"<", "12345.67", "12335.67元"}, {"a", "12345.67", "12335.67元"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        for (char key : step.keys) {
            if (key == '<') {
                field.deleteBackward();
            } else {
                // Keys go in one at a time, as an insert of more than one character is refused.
                field.insertText(std::string(1, key));
            }
        }
        EXPECT_EQ(field.text(), step.fare);
        EXPECT_EQ(screen->payMoneyLabel()->text(), step.pays);
    }
    EXPECT_FALSE(field.insertText("12")) << "a paste is refused";
}

TEST_F(TaxiScreensTest, NoOfferHidesTheTipAndAFareWipedOutIsRefused) {
    struct Case {
        std::optional<std::string> quota;
        bool tipHidden;
        std::string keys;
        std::string pays;
    };
    // "010" holds no offer, so the tip is hidden and 5.00 is paid in full. "0010" offers 10.00
    // back from a fare of zero, which turns 5.00 into -5.00.
    const std::vector<Case> cases = {
        {std::nullopt, true, "", "0.00元"},
        {"5000000012_010", true, "500", "5.00元"},
        {"5000000012_0010", false, "500", "-5.00元"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quota.value_or("(none)"));
        GlobleData::sharedInstance()->setMemeberShipQuota(c.quota ? std::optional(MemberShipQuota(*c.quota)) : std::nullopt);
        auto screen = open<MongoTexiViewController>(MongoTexiViewController::kScene);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->tipLabel()->isHidden(), c.tipHidden);
        type(*screen->inputTextField(), c.keys);
        EXPECT_EQ(screen->payMoneyLabel()->text(), c.pays);
        // Pay is tapped only where the amount is zero or negative. The 5.00 case could be paid,
        // and tapping it would start a trade.
        if (c.pays[0] == '-' || c.keys.empty()) {
            ASSERT_TRUE(UIDriver::tap(screen->payButton()));
            EXPECT_TRUE(UIDriver::waitForText(MongoTexiViewController::kBadAmountText, 300));
            // The refusal comes before a trade is made, so there is no trade on the screen and the
            // app stays idle.
            EXPECT_EQ(screen->consumeTrade(), nullptr);
            EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        }
        navigation->popToRootViewController(false);
        settle();
    }
    EXPECT_TRUE(requestsOfType(TexiTrade::kTradeTypeFixed).empty());
}

// Each screen pays the fare less the cash-back with its own product and trade type, the fixed
// additional amount, and no signature or receipt prompt.
TEST_F(TaxiScreensTest, EachScreenPaysWithItsProductAndTradeType) {
    // Both screens are expected to show the offer of the 5000000012 entry, including the one that
    // pays with product 1500000012.
    setQuota("5000000012_50010|1500000012_0");
    struct Case {
        const char* scene;
        const char* businessCode;
        int32_t tradeType;
    };
    const std::vector<Case> cases = {
        {MongoTexiViewController::kScene, "1500000012", TexiTrade::kTradeTypeFixed},
        {MetroTexiViewController::kScene, "5000000012", TexiTrade::kTradeTypeMeter},
    };
    // The journal keeps its total over both payments, so the expected debit is 4000 after the
    // first screen and 8000 after the second.
    int64_t paid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        auto screen = open<MongoTexiViewController>(c.scene);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->tipLabel()->text(), "50.00元返现10.00元");
        type(*screen->inputTextField(), "5000");
        EXPECT_EQ(screen->payMoneyLabel()->text(), "40.00元");
        render(std::string(c.scene) + ".png");
        std::shared_ptr<ResultView> result;
        ASSERT_NO_FATAL_FAILURE(payBySwipe(*screen, result));
        const auto requests = requestsOfType(c.tradeType);
        ASSERT_EQ(requests.size(), 1u);
        // Amounts travel as twelve digits of cents filled with zeros: 4000 is the 40.00 to pay and
        // 200 an additional 2.00.
        EXPECT_EQ(requests[0].value("amount", ""), "000000004000");
        EXPECT_EQ(requests[0].value("addi_amount", ""), "000000000200");
        EXPECT_EQ(requests[0].value("business_code", ""), c.businessCode);
        EXPECT_FALSE(requests[0].contains("sms_telephone"));
        EXPECT_EQ(result->tradeResult().transactionType, c.tradeType);
        // The screen, the result and the card's debit agree: the additional amount travels
        // with the fare and is not charged.
        EXPECT_TRUE(result->tradeResult().resultDescription.value_or("").ends_with("消费金额:40.00元"));
        paid += 4000;
        EXPECT_EQ(host.journal().netDebit(kTaxiScreensPayer), paid);
        navigation->popToRootViewController(false);
        settle();
    }
}

// A card tapped while the fare waits for a swipe or an insert is refused as it is tapped, with
// words naming the ways the fare takes; the screen stays with the fare keyed, and the same
// fare is then paid with the card swiped.
TEST_F(TaxiScreensTest, ATappedCardIsRefusedAtOnceAndTheFareStaysKeyed) {
    setQuota("5000000012_50010|1500000012_0");
    auto screen = open<MongoTexiViewController>(MongoTexiViewController::kScene);
    ASSERT_TRUE(screen);
    type(*screen->inputTextField(), "5000");
    reader->removeCard();
    ASSERT_TRUE(UIDriver::tap(screen->payButton()));
    // Both the reader and the phone must be asking before the card is tapped, so that it arrives
    // during the wait and not before it.
    ASSERT_TRUE(trade_test::runUntil([&] {
        const auto shown = reader->screen();
        return std::find(shown.begin(), shown.end(), "请刷卡 / 插卡") != shown.end() &&
               screen->messageLabel()->text() == "请刷卡或插IC卡";
    })) << "the reader and the phone ask for a swipe or an insert";

    reader->presentCard(ReaderCard::contactless());
    ASSERT_TRUE(trade_test::runUntil([&] { return UIDriver::isTextVisible("该业务暂不支持挥卡[FF41]"); }));
    EXPECT_TRUE(UIDriver::isTextVisible("请刷卡或插IC卡,再进行交易"));
    render("taxi_tap_refused.png");
    // Past the words' time on screen, later than a result would have come up.
    ASSERT_TRUE(trade_test::runUntil([&] { return !UIDriver::isTextVisible("[FF41]"); }));
    EXPECT_EQ(navigation->topViewController(), screen) << "no result screen";
    EXPECT_EQ(screen->inputTextField()->text(), "50.00");
    EXPECT_EQ(screen->payMoneyLabel()->text(), "40.00元");
    EXPECT_TRUE(requestsOfType(TexiTrade::kTradeTypeFixed).empty());

    // The refused card is taken away before the swipe, so the second try meets only the new card.
    reader->removeCard();
    std::shared_ptr<ResultView> result;
    ASSERT_NO_FATAL_FAILURE(payBySwipe(*screen, result));
    // One payment of 40.00 is all the journal shows; the refused tap cost nothing.
    EXPECT_EQ(host.journal().netDebit(kTaxiScreensPayer), 4000);
}

}  // namespace
