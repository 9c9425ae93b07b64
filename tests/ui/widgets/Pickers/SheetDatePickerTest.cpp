// The date picker: count-down done reads the wheels at done, blocks win over a target, value
// buttons move the date outside count-down mode only.
#include <gtest/gtest.h>

#include "SheetPickerFixture.h"
#include "ui/widgets/Pickers/SheetDatePicker.h"

using namespace platform;
using pos::AbstractSheetPicker;
using pos::SheetDatePicker;
using pickertest::SheetPickerFixture;

namespace {

// Follows a date or a duration from the picker's wheels to whoever asked for it. A picker is built
// first and shown later where a field, block or button must be in place before the sheet opens;
// otherwise it is built and shown in one call. Done is then called from code, and the result lands
// either in a block or in the recording target declared here, which keeps the arguments of each
// call so that both their number and their content can be checked. The remaining tests look at the
// selected date directly, without pressing done.
class DateReceiver : public pos::SheetPickerTarget {
public:
    // Only this one action name is answered, so any other name turns the same object into a target
    // that does not respond.
    bool respondsToAction(const std::string& action) const override { return action == "dateWasSelected:element:"; }
    void performAction(const std::string&, const std::vector<std::any>& arguments) override { calls.push_back(arguments); }
    std::vector<std::vector<std::any>> calls;
};

class SheetDatePickerTest : public SheetPickerFixture {
protected:
    // One fixed moment for all the tests, so dates can be compared for equality and neighbouring
    // days derived from it.
    const Date noon = Date(1700000000);
};

}  // namespace

TEST_F(SheetDatePickerTest, CountDownDoneReportsTheSecondsReadAtDone) {
    std::vector<std::any> values;
    auto picker = SheetDatePicker::initWithTitle(std::string("倒计时"), DatePickerMode::CountDownTimer, noon,
                                                 [&](SheetDatePicker&, const std::any& v, const pos::SheetPickerOrigin&) {
                                                     values.push_back(v);
                                                 },
                                                 nullptr, std::monostate{});
    // Set between building and showing, so the wheels have to pick the value up from the picker
    // when the sheet opens.
    picker->countDownDuration = 600;
    picker->showSheetPicker();
    auto wheels = std::dynamic_pointer_cast<DatePicker>(picker->pickerView);
    ASSERT_TRUE(wheels);
    // Let the second setting on the next turn of the main queue land first.
    RunLoop::main()->runUntil([] { return false; }, milliseconds(20));
    EXPECT_EQ(wheels->countDownDuration(), 600);
    EXPECT_TRUE(UIDriver::renderScreenToPNG("date_picker_countdown.png"));
    // Changed by code (no value-changed event): done must still read the wheels.
    wheels->setCountDownDuration(5400);
    picker->actionPickerDone();
    ASSERT_EQ(values.size(), 1u);
    // In count-down mode the value is a double, not a Date; any_cast throws on any other type.
    // 5400 is what the wheels held at done, while 600 was the starting value.
    EXPECT_EQ(std::any_cast<double>(values[0]), 5400);
}

TEST_F(SheetDatePickerTest, BlockIsCalledInsteadOfTheTargetAndANonAnsweringTargetGetsNothing) {
    auto receiver = std::make_shared<DateReceiver>();
    int blocks = 0;
    auto picker = SheetDatePicker::initWithTitle(std::nullopt, DatePickerMode::Date, noon, receiver,
                                                 "dateWasSelected:element:", std::monostate{});
    // This picker now has both a working target and a block. One done must raise the block count
    // to 1 and leave the target's list empty.
    picker->onActionSheetDone = [&](SheetDatePicker&, const std::any& v, const pos::SheetPickerOrigin&) {
        ++blocks;
        EXPECT_EQ(std::any_cast<Date>(v), noon);
    };
    picker->showSheetPicker();
    picker->actionPickerDone();
    EXPECT_EQ(blocks, 1);
    EXPECT_TRUE(receiver->calls.empty());

    auto origin = std::make_shared<View>(Rect(0, 0, 1, 1));
    // The same receiver without a block: now the call does reach it, which shows that its silence
    // above was due to the block.
    auto targeted = SheetDatePicker::showPickerWithTitle(std::nullopt, DatePickerMode::Date, noon, std::nullopt,
                                                         std::nullopt, receiver, "dateWasSelected:element:", origin);
    targeted->actionPickerDone();
    ASSERT_EQ(receiver->calls.size(), 1u);
    EXPECT_EQ(std::any_cast<Date>(receiver->calls[0][0]), noon);
    // The arguments arrive as the date followed by the origin. The origin is compared as a
    // pointer, so it must be the same view object that was passed in.
    EXPECT_EQ(std::any_cast<std::shared_ptr<View>>(receiver->calls[0][1]), origin);

    auto deaf = SheetDatePicker::showPickerWithTitle(std::nullopt, DatePickerMode::Date, noon, receiver, "other:", origin);
    deaf->actionPickerDone();
    // The count stays at the 1 left by the previous picker, because the receiver denies knowing
    // "other:".
    EXPECT_EQ(receiver->calls.size(), 1u);
}

TEST_F(SheetDatePickerTest, ValueButtonsMoveTheDateExceptInCountDownMode) {
    const Date later = noon.addingDays(3);
    for (auto mode : {DatePickerMode::DateAndTime, DatePickerMode::CountDownTimer}) {
        auto picker = SheetDatePicker::initWithTitle(std::nullopt, mode, noon, nullptr, nullptr, std::monostate{});
        // Set in both modes, but it matters only for count-down, where the button must leave the
        // 60 untouched.
        picker->countDownDuration = 60;
        picker->addCustomButtonWithTitleValue("三天后", later);
        picker->showSheetPicker();
        // Index 1 of the toolbar is the custom button added above; triggering the item goes the
        // way of a press.
        picker->toolbar->items()[1]->trigger();
        auto wheels = std::dynamic_pointer_cast<DatePicker>(picker->pickerView);
        if (mode == DatePickerMode::CountDownTimer) {
            EXPECT_EQ(picker->selectedDate, noon);
            EXPECT_EQ(picker->countDownDuration, 60);
        } else {
            // Outside count-down mode both the picker's own date and the wheels must move three
            // days on; checking one alone would miss the two drifting apart.
            EXPECT_EQ(picker->selectedDate, later);
            EXPECT_EQ(wheels->date(), later);
        }
        // A value button only changes the selection, so in either mode the sheet must still be up
        // and is closed by hand before the next round.
        EXPECT_TRUE(picker->actionSheet()->presented());
        picker->dismissPicker();
    }
}

TEST_F(SheetDatePickerTest, RangeAndTurnsOfTheWheelReachTheSelectedDate) {
    const Date minimum = noon.addingDays(-1), maximum = noon.addingDays(1);
    auto picker = SheetDatePicker::showPickerWithTitle(std::string("日期"), DatePickerMode::Date, noon, minimum, maximum,
                                                       nullptr, nullptr, std::monostate{});
    auto wheels = std::dynamic_pointer_cast<DatePicker>(picker->pickerView);
    ASSERT_TRUE(wheels);
    EXPECT_EQ(wheels->minimumDate, minimum);
    EXPECT_EQ(wheels->maximumDate, maximum);
    EXPECT_TRUE(UIDriver::renderScreenToPNG("date_picker_date.png"));
    // Turns the wheels as a user would, to the last date allowed, so the upper bound itself counts
    // as selectable. The picker's date must follow at once, without done.
    wheels->userSelectDate(maximum);
    EXPECT_EQ(picker->selectedDate, maximum);
    picker->dismissPicker();
}
