// The first provider's top-up form on its own: the amount panel, the operator's minimum in
// cents, the phone number's shape, and what a confirmation hands on.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/recharge/TelephoneRechargeConfirmTableViewController.h"
#include "ui/trade/recharge/TelephoneRechargeTableViewController.h"

using namespace pos;
using platform::UIDriver;

namespace {

// Drives the top-up form through its amount picker, phone field and confirm button, and reads back
// its flags, labels and prepared trade; no card is presented and no payment is run. A chosen
// amount and a valid phone number each set a flag, and confirm is enabled once both are in place.
// The operator's minimum comes from the quota in the shared GlobleData, so the fixture clears it
// before and after each test, and the test of the minimum sets it before open() builds the form.
class TopUpFormTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        TelephoneRechargeTableViewController::registerScenes();
    }
    void TearDown() override {
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        ScreenFixture::TearDown();
    }

    // Builds a new root and a new form on each call, so a test may open several times and start
    // each round with nothing chosen.
    void open() {
        root = std::make_shared<platform::ViewController>();
        show(root);
        auto board = platform::Storyboard::named(TelephoneRechargeTableViewController::kStoryboard);
        ASSERT_TRUE(board);
        form = std::dynamic_pointer_cast<TelephoneRechargeTableViewController>(board->instantiateInitialViewController());
        ASSERT_TRUE(form);
        navigation->pushViewController(form, false);
        window->layoutIfNeeded();
        settle();
    }
    // Picks an amount without opening the panel: row is the index into amountTitles(), where 0 is
    // 50 yuan and 1 is 100 yuan.
    void choose(int64_t row) {
        form->pickerView()->selectRow = row;
        form->pickerView()->doneButtonDidClicked();
    }
    // The quota is one string, the form's business code and the amount in yuan joined by an
    // underscore, so "99.99" becomes the code followed by "_99.99".
    void setQuota(const std::string& yuan) {
        GlobleData::sharedInstance()->setMemeberShipQuota(
            MemberShipQuota(std::string(TelephoneRechargeTableViewController::kBusinessCode) + "_" + yuan));
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<TelephoneRechargeTableViewController> form;
};

}  // namespace

TEST_F(TopUpFormTest, ThePanelsDoneUnmovedChoosesFiftyAndItsCancelChoosesNothing) {
    open();
    form->tableView()->userSelectRow({1, 0});
    form->didCancelSelect();
    EXPECT_FALSE(form->flag(TelephoneRechargeTableViewController::kAmountFlag));
    EXPECT_EQ(form->amountLabel()->text(), TelephoneRechargeTableViewController::kAmountPlaceholder);

    // The panel is opened again after the cancel. Done without moving the wheel takes the first
    // row, so the operator need not scroll to get 50 yuan.
    form->tableView()->userSelectRow({1, 0});
    form->pickerView()->doneButtonDidClicked();
    EXPECT_EQ(form->amountLabel()->text(), "50元");
    EXPECT_TRUE(form->flag(TelephoneRechargeTableViewController::kAmountFlag));
    // The label carries the unit, the stored amount is the bare number.
    EXPECT_EQ(form->telephoneRechargeInfo().amount, "50");
    render("topup_form_50.png");
}

// The minimum and the amount compare as whole cents: 100 yuan passes 99.99 and fails 100.01.
TEST_F(TopUpFormTest, TheOperatorsMinimumRefusesSmallerAmountsInCents) {
    // Row 0 is 5000 cents and row 1 is 10000. A minimum of 100 yuan refuses the first and takes
    // the second, since an equal amount passes. A minimum of 0 accepts 50 yuan and leaves the
    // header empty. A null refusal means that no message is looked for.
    const struct {
        const char* quota;
        int64_t row;
        bool accepted;
        const char* header;
        const char* refusal;
    } cases[] = {
        {"100", 0, false, "金额大于等于100.00元", "交易金额必须大于等于100.00元"},
        {"100", 1, true, "金额大于等于100.00元", nullptr},
        {"99.99", 1, true, "金额大于等于99.99元", nullptr},
        {"100.01", 1, false, "金额大于等于100.01元", "交易金额必须大于等于100.01元"},
        {"0", 0, true, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quota) + " row " + std::to_string(c.row));
        setQuota(c.quota);
        open();
        EXPECT_EQ(form->titleForHeader(*form->tableView(), 1), c.header);
        choose(c.row);
        EXPECT_EQ(form->flag(TelephoneRechargeTableViewController::kAmountFlag), c.accepted);
        // A refused choice leaves the placeholder in the label, not the refused amount.
        EXPECT_EQ(form->amountLabel()->text(),
                  c.accepted ? TelephoneRechargeTableViewController::amountTitles()[c.row]
                             : TelephoneRechargeTableViewController::kAmountPlaceholder);
        if (c.refusal) {
            EXPECT_TRUE(UIDriver::waitForText(c.refusal, kWait));
        }
    }
}

TEST_F(TopUpFormTest, APhoneNumberTakesElevenDigitsAndOnlyAValidOneEnablesConfirm) {
    open();
    // The amount is settled first, so from here on the phone number alone decides whether confirm
    // is enabled.
    choose(0);
    auto phone = form->telephoneTF();
    ASSERT_TRUE(UIDriver::type(phone, "1380013800"));
    EXPECT_FALSE(form->flag(TelephoneRechargeTableViewController::kPhoneFlag));
    EXPECT_EQ(phone->textColor, platform::Color::redColor());
    EXPECT_FALSE(form->confirmButton()->isEnabled());
    EXPECT_EQ(form->confirmButton()->alpha(), 0.5) << "a button that does nothing looks it";

    // Typing appends, so this is the eleventh digit and completes 13800138000.
    ASSERT_TRUE(UIDriver::type(phone, "0"));
    EXPECT_TRUE(form->flag(TelephoneRechargeTableViewController::kPhoneFlag));
    EXPECT_EQ(phone->textColor, platform::Color::blackColor());
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    EXPECT_EQ(form->confirmButton()->alpha(), 1.0);

    // insertText() is called directly because its return value tells that the field refused the
    // digit. The number and the enabled button must stay as they were.
    EXPECT_FALSE(phone->insertText("1")) << "a twelfth digit is refused";
    EXPECT_EQ(phone->text(), "13800138000");
    EXPECT_TRUE(form->confirmButton()->isEnabled());

    // Back to ten digits: the check runs on deletion too, so a button once enabled is disabled
    // again.
    ASSERT_TRUE(UIDriver::deleteBackward(phone));
    EXPECT_EQ(phone->textColor, platform::Color::redColor());
    EXPECT_FALSE(form->confirmButton()->isEnabled());
    EXPECT_EQ(form->confirmButton()->alpha(), 0.5);
}

TEST_F(TopUpFormTest, EveryConfirmationHandsOnATradeOfItsOwn) {
    open();
    choose(1);
    ASSERT_TRUE(UIDriver::type(form->telephoneTF(), "13800138000"));
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    auto confirm = std::dynamic_pointer_cast<TelephoneRechargeConfirmTableViewController>(top());
    ASSERT_TRUE(confirm);
    // Holding the first trade keeps it alive, so the second cannot be given the same address and
    // the pointer comparison below means what it says.
    const auto first = form->telephoneRechargeTrade();
    ASSERT_TRUE(first);
    // The confirmation shares the form's trade object itself, not an equal copy.
    EXPECT_EQ(confirm->telephoneRechargeTrade(), first);
    EXPECT_EQ(first->telephoneNO, "13800138000");
    EXPECT_EQ(first->amount, "100");
    EXPECT_EQ(first->businessCode, TelephoneRechargeTableViewController::kBusinessCode);
    EXPECT_EQ(first->tradeType, TelephoneRechargeTrade::kTradeType);

    // Going back keeps the number and the amount in the form, so confirm can be tapped again
    // without new input.
    navigation->popViewController(false);
    settle();
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    EXPECT_NE(form->telephoneRechargeTrade(), first) << "a new trade for the second confirmation";
    auto again = std::dynamic_pointer_cast<TelephoneRechargeConfirmTableViewController>(top());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->telephoneRechargeTrade(), form->telephoneRechargeTrade());
}

TEST_F(TopUpFormTest, AConfirmationWhileATradeRunsSaysSoAndGoesNowhere) {
    open();
    choose(0);
    ASSERT_TRUE(UIDriver::type(form->telephoneTF(), "13800138000"));
    // The hold lasts as long as this handle, so it has to stay in scope until the checks are done.
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    // A held reader does not disable the button. The tap goes through, and the form answers it
    // with the busy message instead of opening a confirmation.
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    EXPECT_TRUE(UIDriver::waitForText(TelephoneRechargeTableViewController::kBusyText, kWait));
    EXPECT_EQ(top(), form);
}
