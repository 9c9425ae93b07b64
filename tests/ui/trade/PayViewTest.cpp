// The amount keypad: cash-register entry, the pay key's checks in cents (no amount, the
// product's minimum), one sale at a time, and how a sale's end is shown.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "core/MemberShipQuota.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// Drives the keypad by tapping its keys and replaces the real sale with a PromptingTrade that the
// tests end by hand. The sale maker notes the amount in madeFor and keeps the trade in sale, so an
// empty madeFor proves that a tap on pay started nothing. The keypad is pushed above a plain root,
// which lets a test tell a return to the root from a move to the result screen. The quota and the
// reader's hold are shared by the whole process, so a test must leave neither behind.
class PayViewTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Cleared before the keypad is made, so that no minimum set by an earlier test applies.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        root = std::make_shared<platform::ViewController>();
        pay = std::make_shared<PayView>();
        // The fixture keeps its own reference to the trade in sale. A test about the trade's
        // lifetime has to drop that reference too.
        pay->setSaleMaker([this](const std::string& amount) {
            madeFor.push_back(amount);
            sale = PromptingTrade::make();
            return sale;
        });
        show(root);
        navigation->pushViewController(pay, false);
        settle();
    }
    void TearDown() override {
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        ScreenFixture::TearDown();
    }

    // Taps the keys through the window: "C" clear, "<" backspace, digits.
    void key(const std::string& keys) {
        // Looks each character up among the key tags by its label. A character that no key carries
        // taps nothing and raises no failure. The ASSERT ends this helper only, not the test that
        // called it.
        for (char k : keys) {
            for (int tag = NumberKey::kFirstTag; tag < NumberKey::kFirstTag + NumberKey::kCount; ++tag) {
                if (NumberKey::keyForTag(tag) == std::string(1, k)) {
                    ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(tag)));
                }
            }
        }
    }
    void setQuota(const std::string& text) {
        // The entry is the business code, an underscore and the minimum in yuan, so "10" means
        // 10.00. The inner brackets make a std::string first, as two character pointers could not
        // be added.
        GlobleData::sharedInstance()->setMemeberShipQuota(MemberShipQuota(PayView::kCardBusinessCode + ("_" + text)));
    }
    // Tells whether the tap landed, not whether a sale began: a refused payment gives true as
    // well.
    bool tapPay() { return UIDriver::tap(pay->payBtn()); }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<PayView> pay;
    std::shared_ptr<PromptingTrade> sale;
    std::vector<std::string> madeFor;
};

}  // namespace

TEST_F(PayViewTest, DigitsComeInFromTheRight) {
    // Each digit pushes the others left: 0.01, 0.12, 1.23, 12.34.
    key("1234");
    EXPECT_EQ(pay->num(), "12.34");
    EXPECT_EQ(pay->sumLabel()->text(), "￥ 12.34   ");
    EXPECT_TRUE(UIDriver::isTextVisible("￥ 12.34   "));
    render("keypad_12.34.png");
}

TEST_F(PayViewTest, ClearAndBackspace) {
    // Eight digits are the limit: a ninth is ignored, so 123456789 stays at 123456.78. Backspace
    // drops the last digit, so 1234 with three backspaces leaves 0.01, and on an empty amount it
    // changes nothing.
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"<", "0.00"},
        {"0", "0.00"},
        {"5<", "0.00"},
        {"1234<", "1.23"},
        {"1234<<<", "0.01"},
        {"1234<<<<", "0.00"},
        {"12345678", "123456.78"},
        {"123456789", "123456.78"},
        {"12345678<", "12345.67"},
        {"1234C", "0.00"},
        {"99C1", "0.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // All rows use the same keypad, so the amount of the row before has to go first.
        key("C");
        key(c.keys);
        EXPECT_EQ(pay->num(), c.shown);
        EXPECT_EQ(pay->sumLabel()->text(), std::string("￥ ") + c.shown + "   ");
    }
}

TEST_F(PayViewTest, PayOnNoAmountPromptsAndStartsNothing) {
    ASSERT_TRUE(tapPay());
    EXPECT_TRUE(UIDriver::waitForText(PayView::kNoAmountText, kWait));
    render("keypad_no_amount.png");
    EXPECT_TRUE(madeFor.empty());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

TEST_F(PayViewTest, ProductMinimumIsComparedInCents) {
    // The fractions are chosen for their rounding. In binary floating point 0.29 times 100 falls
    // just short of 29, so a truncated minimum would be 28 and would let 28 cents through. An
    // amount equal to the minimum is accepted.
    const struct {
        const char* quota;
        const char* keys;
        bool starts;
        const char* refusal;
    } cases[] = {
        {"10", "999", false, "交易金额必须大于等于10.00元"},
        {"10", "1000", true, nullptr},
        {"0.29", "28", false, "交易金额必须大于等于0.29元"},
        {"0.29", "29", true, nullptr},
        {"1.15", "115", true, nullptr},
        {"0", "1", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quota) + " / " + c.keys);
        setQuota(c.quota);
        madeFor.clear();
        key("C");
        key(c.keys);
        ASSERT_TRUE(tapPay());
        if (c.starts) {
            ASSERT_EQ(madeFor.size(), 1u);
            // The sale ends unheard: its hold goes with its end callbacks.
            sale->onTradeSuccess = nullptr;
            sale->onTradeFailed = nullptr;
            // A hold left over here would make the next row's tap start nothing.
            ASSERT_FALSE(ReaderHold::isHeld());
        } else {
            EXPECT_TRUE(UIDriver::waitForText(c.refusal, kWait));
            EXPECT_TRUE(madeFor.empty());
            // The prompt must be gone before the next row, or its text could be taken for a new
            // refusal.
            ASSERT_TRUE(waitFor([&] { return !UIDriver::isTextVisible(c.refusal); }));
        }
    }
    // The last row of the table is an accepted one, so a refusal is brought about again for the
    // picture.
    setQuota("10");
    key("C");
    key("999");
    ASSERT_TRUE(tapPay());
    ASSERT_TRUE(UIDriver::waitForText("交易金额必须大于等于10.00元", kWait));
    render("keypad_below_minimum.png");
}

TEST_F(PayViewTest, WithoutAQuotaEntryAnyAmountStarts) {
    // The only entry belongs to another business code. If its 100 were applied here, one cent
    // would be refused.
    GlobleData::sharedInstance()->setMemeberShipQuota(MemberShipQuota(std::string("0000000005_100")));
    key("1");
    ASSERT_TRUE(tapPay());
    EXPECT_EQ(madeFor, std::vector<std::string>{"0.01"});
}

TEST_F(PayViewTest, OneSaleAtATime) {
    key("1234");
    ASSERT_TRUE(tapPay());
    ASSERT_EQ(madeFor, std::vector<std::string>{"12.34"});
    EXPECT_EQ(sale->starts, 1);
    EXPECT_EQ(sale->amount, "12.34");
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE()) << "the flag is taken when the sale starts";
    // Starting the sale empties the amount at once. This text ends in two spaces, while a typed
    // amount ends in three.
    EXPECT_EQ(pay->sumLabel()->text(), "￥ 0.00  ");

    // A second tap while the sale runs starts nothing and leaves the amount as it is.
    key("5");
    ASSERT_TRUE(tapPay());
    EXPECT_EQ(madeFor.size(), 1u);
    EXPECT_EQ(pay->num(), "0.05");
    EXPECT_EQ(pay->consumeTrade(), sale);

    // The trade is still alive while its last callback runs, and let go on a later turn.
    std::weak_ptr<AbstractTrade> weakSale = sale;
    bool aliveInCallback = false;
    // The screen's callback is copied before it is replaced, and the new one calls it, so the
    // screen still handles the end of the sale.
    auto screenBlock = sale->onTradeSuccess;
    sale->onTradeSuccess = [&, screenBlock](const TradeResult& result) {
        screenBlock(result);
        aliveInCallback = !weakSale.expired();
    };
    sale->endOwnedByScreen(PromptingTrade::approval());
    // Drops the fixture's reference; while it lasted, weakSale could not expire.
    sale.reset();
    ASSERT_TRUE(waitFor([&] { return weakSale.expired(); }));
    EXPECT_TRUE(aliveInCallback);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_EQ(pay->consumeTrade(), nullptr);
}

TEST_F(PayViewTest, AnotherTradeRunningStartsNothing) {
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    key("1234");
    ASSERT_TRUE(tapPay());
    settle();
    EXPECT_TRUE(madeFor.empty());
    // A started sale would have emptied the amount, so 12.34 still standing shows that the tap was
    // turned away before that point.
    EXPECT_EQ(pay->num(), "12.34");
}

TEST_F(PayViewTest, CancelReturnsToTheRootOtherFailuresShowTheResult) {
    key("1");
    ASSERT_TRUE(tapPay());
    sale->end(PromptingTrade::failure(AbstractTrade::kCodeCancelled), true);
    ASSERT_TRUE(waitFor([&] { return top() == root; }));
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // The fixture still owns the keypad after the pop, so the same screen can be pushed again for
    // the second kind of failure.
    navigation->pushViewController(pay, false);
    settle();
    key("1");
    ASSERT_TRUE(tapPay());
    sale->end(PromptingTrade::failure(AbstractTrade::kCodeLocationOff), true);
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<ResultView>(top()) != nullptr; }));
    EXPECT_EQ(std::dynamic_pointer_cast<ResultView>(top())->tradeResult().returnCode, "FF17");
}
