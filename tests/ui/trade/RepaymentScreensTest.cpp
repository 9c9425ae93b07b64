// test-shards: 2
// The credit-card repayment screens against the emulated reader and the payment host, whose
// journal is the money oracle: the bank chooser with its arrival dates, the form's card read
// and cash-register amount entry with the operator's minimum, the confirmation and the result.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>

#include "core/Algorithm.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "sim/reader/ReaderCard.h"
#include "tests/support/MainLoopNextWake.h"
#include "tests/ui/trade/support/ServiceScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/repayment/IssueBankTableViewController.h"
#include "ui/trade/repayment/IssueTableViewCell.h"
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"
#include "ui/trade/repayment/RepaymentScenes.h"
#include "ui/trade/repayment/RepaymentSupportBanks.h"
#include "ui/trade/repayment/RepaymentViewController.h"

using namespace pos;
using platform::UIDriver;
using sim::ReaderCard;

namespace {

// Walks the repayment from the bank chooser through the form and the confirmation to the result
// screen, and checks what the host received as well as what was shown. openForm() picks the bank,
// readCard() or typing fills in the credit card, and confirmAndPay() pays with a second card. That
// order is fixed, because each screen is reached from the one before it. The tests that must not
// pay look for the absence of a repayment request in the host's journal.
const std::string kPayer = "6222021234567890128";
constexpr const char* kPin = "123456";

// Month and day carry no padding zero, as in 2026年3月1日. Day 0 is today. In UTF-8 the three signs
// take 9 bytes and three int values at most 33, so 48 is enough with the ending null.
std::string dayText(int days) {
    const CalendarDay day = Algorithm::afterTodayCalendar(days);
    char text[48];
    std::snprintf(text, sizeof text, "%d年%d月%d日", day.year, day.month, day.day);
    return text;
}

// The helpers report failure as null or false, because a fatal gtest assertion needs a void
// function. Callers therefore wrap the results in ASSERT_TRUE.
class RepaymentScreensTest : public test::ServiceScreenSuite {
protected:
    void SetUp() override {
        ServiceScreenSuite::SetUp();
        // The chooser is opened by its scene name, so the scenes have to be registered before a
        // test calls open().
        RepaymentScenes::registerAll();
    }

    // The chooser, then the form of the bank in that row.
    std::shared_ptr<RepaymentViewController> openForm(int row) {
        auto chooser = open<IssueBankTableViewController>(RepaymentScenes::kChooserScene);
        if (!chooser) return nullptr;
        chooser->tableView()->userSelectRow({0, row});
        return waitForScreen<RepaymentViewController>();
    }
    // Has the reader read the card and waits for the form to show it.
    bool readCard(RepaymentViewController& form, const std::string& number) {
        reader->presentCard(ReaderCard::stripe(number));
        if (!UIDriver::tap(form.cardCell()->imageButton())) return false;
        const bool read = trade_test::runUntil([&] { return form.panByDevice().has_value(); });
        // The credit card is taken off whether or not the read succeeded, so it is not still on
        // the reader when the paying card is due.
        reader->removeCard();
        return read;
    }
    // Confirms with the paying card and waits for the result screen.
    std::shared_ptr<ResultView> confirmAndPay(RepaymentConfirmTableViewController& confirm) {
        // The paying card and its PIN are ready before the tap, so the trade finds them when it
        // asks.
        reader->presentCard(ReaderCard::stripe());
        reader->typePin(kPin);
        if (!UIDriver::tap(confirm.confirmButton())) return nullptr;
        std::shared_ptr<ResultView> result;
        // The condition also does work: on each turn it declines the SMS screen if that one is on
        // top, since the result comes only after it. Both screens must have fully appeared before
        // they count, so nothing is tapped or returned in the middle of a transition.
        trade_test::runUntil([&] {
            if (auto sms = std::dynamic_pointer_cast<SmsView>(navigation->topViewController());
                sms && sms->appearance() == platform::ViewController::Appearance::Appeared)
                UIDriver::tapText(SmsView::kDeclineTitle);
            result = std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
            return result && result->appearance() == platform::ViewController::Appearance::Appeared;
        });
        reader->removeCard();
        return result;
    }
};

TEST_F(RepaymentScreensTest, TheChooserListsTheBanksWithTheDayEachRepaymentArrives) {
    auto chooser = open<IssueBankTableViewController>(RepaymentScenes::kChooserScene);
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(UIDriver::isTextVisible(IssueBankTableViewController::kTitle));
    ASSERT_EQ(chooser->tableView()->numberOfRows(0), 43);
    render("repayment_banks.png");

    struct Case {
        int row;
        const char* name;
        int days;
    };
    // The rows cover the three delays of 0, 1 and 2 days and both ends of the list, row 42 being
    // the last of 43.
    const std::vector<Case> cases = {{0, "中国银行", 1}, {2, "中信银行", 0}, {11, "花旗银行", 2}, {42, "鄞州农村合作银行", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is brought into view and laid out before its cell is asked for, as the table is
        // far longer than one screenful.
        chooser->tableView()->scrollToRow({0, c.row}, platform::TableViewScrollPosition::Middle, false);
        chooser->tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<IssueTableViewCell>(chooser->tableView()->cellForRow({0, c.row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->bankNameLabel()->text(), c.name);
        EXPECT_EQ(cell->bookingTimeLabel()->text(), dayText(c.days));
        EXPECT_TRUE(cell->bankIconImageView()->image()) << "every bank has its logo";
    }
    // A bank missing from the list has neither a delay nor a logo, yet its arrival text falls back
    // to today. The text alone therefore cannot tell an unknown bank from one that books on the
    // same day.
    EXPECT_EQ(RepaymentSupportBanks::TimeFromBankName("工商银行"), std::nullopt);
    EXPECT_EQ(RepaymentSupportBanks::BankMarkFromName("工商银行"), nullptr);
    EXPECT_EQ(RepaymentSupportBanks::arrivalDateText("工商银行"), dayText(0));

    chooser->goBack();
    ASSERT_TRUE(trade_test::runUntil([&] { return navigation->topViewController() == root; }));
    EXPECT_TRUE(navigation->isNavigationBarHidden());
}

// The form shows a read number masked while the host receives all of it; a 12- to 15-digit
// number, which has no masked form of 16 to 19 digits, is sent in full too (never empty).
TEST_F(RepaymentScreensTest, AReadCardIsShownMaskedAndRepaidInFull) {
    struct Case {
        std::string number;
        std::string shown;
        std::string confirmed;
    };
    // The form masks both lengths by keeping six digits and four: 16 digits leave 6 stars, 13
    // leave 3. The confirmation shows nothing for the shorter one, so the check of account2
    // further down is what proves that the number was not lost.
    const std::vector<Case> cases = {
        {"4392260012345678", "439226******5678", "439226******5678"},
        {"4392260012345", "439226***2345", ""},
    };
    // The journal adds up over both passes, so the expected debit grows from 10000 to 20000 cents.
    int64_t repaid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto form = openForm(11);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->bankName(), "花旗银行");
        EXPECT_EQ(form->arrivalText(), "预计到账时间:" + dayText(2));
        EXPECT_FALSE(form->nextButton()->isEnabled());
        ASSERT_TRUE(readCard(*form, c.number));
        EXPECT_EQ(form->cardField()->text(), c.shown);
        // Typed digits are cents, so 10000 becomes 100.00 yuan.
        type(*form->amountTextField(), "10000");
        EXPECT_EQ(form->amountTextField()->text(), "100.00");
        ASSERT_TRUE(form->nextButton()->isEnabled());
        render("repayment_form.png");

        ASSERT_TRUE(UIDriver::tap(form->nextButton()));
        auto confirm = waitForScreen<RepaymentConfirmTableViewController>();
        ASSERT_TRUE(confirm);
        EXPECT_TRUE(UIDriver::isTextVisible(RepaymentConfirmTableViewController::kTitle));
        EXPECT_EQ(confirm->issueTF()->text(), "花旗银行");
        EXPECT_EQ(confirm->cardNOTF()->text(), c.confirmed);
        EXPECT_EQ(confirm->amountTF()->text(), "100.00");
        render("repayment_confirm.png");

        auto result = confirmAndPay(*confirm);
        ASSERT_TRUE(result);
        render("repayment_result.png");
        EXPECT_EQ(result->tradeResult().returnCode, "00");
        const auto requests = requestsOfType(RepaymentTrade::kTradeType);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().value("account2", ""), c.number);
        // The host gets the amount as cents padded to twelve digits.
        EXPECT_EQ(requests.back().value("amount", ""), "000000010000");
        repaid += 10000;
        EXPECT_EQ(host.journal().netDebit(kPayer), repaid);
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        // Returns to the root, so that the next pass begins from the chooser with an empty form.
        navigation->popToRootViewController(false);
        settle();
    }
}

TEST_F(RepaymentScreensTest, TheAmountEntersFromTheRightAndKeepsTheOperatorsMinimum) {
    setQuota("0000000005_100");
    auto form = openForm(0);
    ASSERT_TRUE(form);
    // With the card number already in place, the state of the next button depends on the amount
    // alone.
    type(*form->cardField(), "4392260012345678");
    auto& amount = *form->amountTextField();
    EXPECT_EQ(amount.placeholder, "金额大于等于100.00元");
    EXPECT_EQ(form->nextButton()->alpha(), 0.5) << "a button that does nothing looks it";
    struct Step {
        std::string keys;  // "<" deletes
        std::string text;
        bool valid;
    };
    // The steps build on each other, because the field is not cleared between them. 12.34 loses
    // one digit and then three to reach 0.00. 9999 then stops one cent short of the minimum, and
    // after four deletions 10000 meets it exactly.
    const std::vector<Step> steps = {
        {"1", "0.01", false}, {"2", "0.12", false}, {"3", "1.23", false}, {"4", "12.34", false},
        {"<", "1.23", false}, {"<<<", "0.00", false}, {"9999", "99.99", false}, {"<<<<", "0.00", false},
        {"10000", "100.00", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        // Keys go in one at a time, as from the keyboard, so the field reformats its text after
        // each of them.
        for (char key : step.keys) {
            if (key == '<') {
                amount.deleteBackward();
            } else {
                amount.insertText(std::string(1, key));
            }
        }
        EXPECT_EQ(amount.text(), step.text);
        // Red marks an amount below the minimum, including 0.00, and the text turns black on the
        // same step that enables the button.
        EXPECT_EQ(amount.textColor, step.valid ? platform::Color::blackColor() : platform::Color::redColor());
        EXPECT_EQ(form->nextButton()->isEnabled(), step.valid);
        EXPECT_EQ(form->nextButton()->alpha(), step.valid ? 1.0 : 0.5);
    }
}

TEST_F(RepaymentScreensTest, AFailedReadEmptiesTheCardFieldAndDisablesNext) {
    auto form = openForm(0);
    ASSERT_TRUE(form);
    type(*form->cardField(), "4392260012345678");
    type(*form->amountTextField(), "100");
    // The button has to be enabled first, or finding it disabled later would prove nothing about
    // the failed read.
    ASSERT_TRUE(form->nextButton()->isEnabled());

    reader->presentCard(ReaderCard::stripe());
    // A card is present, so the failure comes from this scripted answer and not from an empty
    // reader.
    reader->addScriptedAnswer(sim::CommandTarget::cardWait(), {0xFF, 0x4E, 0x01, 0x04, 0x90, 0x00});
    ASSERT_TRUE(UIDriver::tap(form->cardCell()->imageButton()));
    // The failed read also wipes the number typed by hand, so the operator cannot go on with an
    // old number after trying to read a new card.
    ASSERT_TRUE(trade_test::runUntil([&] { return form->cardField()->text().empty(); }));
    EXPECT_FALSE(form->panByDevice());
    EXPECT_FALSE(form->nextButton()->isEnabled());
    EXPECT_EQ(form->nextButton()->alpha(), 0.5);
    EXPECT_TRUE(requestsOfType(RepaymentTrade::kTradeType).empty());
}

// The first tap on each field brings the bar its row asks for over the keyboard.
TEST_F(RepaymentScreensTest, TheFirstTapOnAFieldBringsItsBar) {
    auto form = openForm(0);
    ASSERT_TRUE(form);
    // The card row leads on to the next field, while the amount row is the last and offers to
    // finish.
    const struct {
        std::shared_ptr<platform::TextField> field;
        const char* next;
    } rows[] = {{form->cardField(), "后一项"}, {form->amountTextField(), "完成"}};
    for (const auto& row : rows) {
        ASSERT_TRUE(UIDriver::tap(row.field));
        ASSERT_TRUE(row.field->isFirstResponder());
        // The keyboard is a window of its own, so the search for the bar's buttons has to be
        // pointed at it.
        auto keyboard = platform::Keyboard::window();
        ASSERT_TRUE(keyboard);
        EXPECT_TRUE(UIDriver::findByText("前一项", keyboard.get())) << row.next;
        EXPECT_TRUE(UIDriver::findByText(row.next, keyboard.get())) << row.next;
        // Gives up the focus, so that the next row's tap is again a first tap and has to bring its
        // own bar.
        row.field->resignFirstResponder();
    }
}

// While the form waits for the card its panel covers the form whole: the swipe picture of the
// card row rests under it and the main loop sleeps until the card comes.
TEST_F(RepaymentScreensTest, TheCardWaitLetsTheMainLoopSleep) {
    auto form = openForm(0);
    ASSERT_TRUE(form);
    ASSERT_TRUE(UIDriver::tap(form->cardCell()->imageButton()));
    // The sleep is measured only once the panel is up, because before that the form itself may
    // still be moving.
    ASSERT_TRUE(trade_test::runUntil([&] { return form->messageView() && !form->messageView()->isHidden(); }));
    const auto ahead = testsupport::MainLoopNextWake::restingSleep();
    // A picture still being animated under the panel would wake the loop many times a second, far
    // below 900 ms.
    EXPECT_GE(ahead, std::chrono::milliseconds(900))
        << "the main loop wakes in " << std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count() << " ms";
    // Ends the card wait, so the test does not finish with a read still under way.
    reader->presentCard(ReaderCard::stripe(kPayer));
    EXPECT_TRUE(trade_test::runUntil([&] { return form->panByDevice().has_value(); }));
    reader->removeCard();
}

// Going back from the confirmation and on again hands over a new trade; a confirmation while
// another trade runs says so and starts nothing.
TEST_F(RepaymentScreensTest, EveryConfirmationGetsATradeOfItsOwn) {
    auto form = openForm(0);
    ASSERT_TRUE(form);
    type(*form->cardField(), "4392260012345678");
    type(*form->amountTextField(), "100");

    ASSERT_TRUE(UIDriver::tap(form->nextButton()));
    auto first = waitForScreen<RepaymentConfirmTableViewController>();
    ASSERT_TRUE(first);
    // The first screen and its trade stay in scope to the end of the test, so the second trade
    // cannot be given the same address and the comparison below means what it says.
    const auto firstTrade = first->repaymentTrade();
    ASSERT_TRUE(firstTrade);
    navigation->popViewController(false);
    ASSERT_TRUE(waitForScreen<RepaymentViewController>());

    ASSERT_TRUE(UIDriver::tap(form->nextButton()));
    auto second = waitForScreen<RepaymentConfirmTableViewController>();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->repaymentTrade());
    EXPECT_NE(second->repaymentTrade(), firstTrade);
    // The full number and the amount reach the new trade from the form, where typing 100 stood for
    // 1.00.
    EXPECT_EQ(second->repaymentTrade()->creditPan, "4392260012345678");
    EXPECT_EQ(second->repaymentTrade()->amount, "1.00");

    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    ASSERT_TRUE(UIDriver::tap(second->confirmButton()));
    EXPECT_TRUE(UIDriver::waitForText(TradeLaunch::kBusyText, 300));
    // The hold is given back before the wait, so the pause also shows that the refused tap was not
    // kept for later.
    otherRoad.reset();
    // The condition never comes true, so this runs the main loop for its whole time and gives an
    // unwanted request the chance to show up.
    trade_test::runUntil([] { return false; }, 1);
    EXPECT_TRUE(requestsOfType(RepaymentTrade::kTradeType).empty());
    // A busy reader leaves the operator on the confirmation, where they can try again.
    EXPECT_EQ(navigation->topViewController(), second);
}

// The repayment asks for a swiped paying card only; a chip inserted is refused as it goes in,
// with words naming the stripe, and the operator is back on the form with the credit card and
// the amount kept.
TEST_F(RepaymentScreensTest, AChipOfferedToPayIsRefusedAtOnceAndTheFormKeepsItsFields) {
    auto form = openForm(11);
    ASSERT_TRUE(form);
    // The credit card is read from its stripe here. The refusal below concerns only the card
    // offered for paying.
    ASSERT_TRUE(readCard(*form, "4392260012345678"));
    type(*form->amountTextField(), "10000");
    ASSERT_TRUE(UIDriver::tap(form->nextButton()));
    auto confirm = waitForScreen<RepaymentConfirmTableViewController>();
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(UIDriver::tap(confirm->confirmButton()));
    // Both the reader and the phone must be asking for the swipe before the chip goes in, or the
    // card could arrive before the trade is waiting for one. The text is compared whole, so a
    // prompt that also offered a chip would not pass.
    ASSERT_TRUE(trade_test::runUntil([&] {
        const auto shown = reader->screen();
        return std::find(shown.begin(), shown.end(), "请刷卡") != shown.end() &&
               confirm->messageLabel()->text() == "请刷卡";
    })) << "the reader and the phone ask for a swipe only";

    reader->presentCard(ReaderCard::chip());
    // The words are awaited before the return to the form, since they may be gone by the time it
    // is back.
    ASSERT_TRUE(trade_test::runUntil([&] { return UIDriver::isTextVisible("该业务暂不支持IC卡[FF18]"); }));
    ASSERT_TRUE(trade_test::runUntil([&] {
        // The comparison is with the same form object, so the fields checked below were kept and
        // not filled in again.
        return navigation->topViewController() == form && form->appearance() == platform::ViewController::Appearance::Appeared;
    }));
    render("repayment_chip_refused.png");
    EXPECT_EQ(form->cardField()->text(), "439226******5678");
    EXPECT_EQ(form->amountTextField()->text(), "100.00");
    EXPECT_TRUE(form->nextButton()->isEnabled());
    // The refusal comes before any repayment request goes out, so the host has nothing to reverse.
    EXPECT_TRUE(requestsOfType(RepaymentTrade::kTradeType).empty());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    reader->removeCard();
}

}  // namespace
