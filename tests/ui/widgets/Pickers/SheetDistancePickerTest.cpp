// The distance picker: digit columns from the maxima, the first value split into digits, the
// value limited to its maximum, and both numbers reported.
#include <gtest/gtest.h>

#include "SheetPickerFixture.h"
#include "ui/widgets/Pickers/SheetDistancePicker.h"

using namespace platform;
using pos::SheetDistancePicker;
using pickertest::SheetPickerFixture;

namespace {

// Checks how two whole numbers, one for each unit, are spread over the columns of a wheel and put
// together again. Each number gets one column per digit of its maximum, followed by a column for
// its unit, the big part standing before the small one. The tests open a sheet through a shared
// helper, turn single digits, and read either the rows shown or the pair of numbers that done
// hands to the recording target. The target belongs to the fixture, which is created anew for each
// test, so its lists start empty.
class DistanceReceiver : public pos::SheetPickerTarget {
public:
    bool respondsToAction(const std::string& action) const override { return action == "measured:small:origin:"; }
    void performAction(const std::string&, const std::vector<std::any>& arguments) override {
        // any_cast needs the exact type, so a number sent as a plain int would throw here.
        big.push_back(std::any_cast<int64_t>(arguments[0]));
        small.push_back(std::any_cast<int64_t>(arguments[1]));
    }
    std::vector<int64_t> big, small;
};

class SheetDistancePickerTest : public SheetPickerFixture {
protected:
    // Each maximum comes before its value. The action can be replaced to make the receiver one
    // that does not respond.
    std::shared_ptr<SheetDistancePicker> show(int64_t bigMax, int64_t big, int64_t smallMax, int64_t small,
                                              const std::string& action = "measured:small:origin:") {
        return SheetDistancePicker::showPickerWithTitle(std::string("距离"), "米", bigMax, big, "厘米", smallMax, small,
                                                        receiver, action, std::monostate{});
    }
    // Reads the selected row of each column from left to right, unit columns included; those show
    // up as 0 in the expected lists.
    std::vector<int> shownRows(SheetDistancePicker& picker) {
        auto wheel = std::dynamic_pointer_cast<PickerView>(picker.pickerView);
        std::vector<int> rows;
        for (int c = 0; c < wheel->numberOfComponents(); ++c) rows.push_back(wheel->selectedRow(c));
        return rows;
    }
    std::shared_ptr<DistanceReceiver> receiver = std::make_shared<DistanceReceiver>();
};

}  // namespace

TEST_F(SheetDistancePickerTest, SeventhOfAHundredTwentyShowsZeroZeroSevenAndReturnsBothNumbers) {
    // A maximum of 120 has three digits, so 7 is padded to 0, 0, 7; 99 has two, so 45 becomes 4,
    // 5.
    auto picker = show(120, 7, 99, 45);
    EXPECT_EQ(picker->bigUnitDigits, 3);
    EXPECT_EQ(picker->smallUnitDigits, 2);
    // Columns: 3 big digits, the big unit, 2 small digits, the small unit.
    EXPECT_EQ(shownRows(*picker), (std::vector<int>{0, 0, 7, 0, 4, 5, 0}));
    EXPECT_TRUE(UIDriver::isTextVisible("米"));
    EXPECT_TRUE(UIDriver::renderScreenToPNG("distance_picker.png"));
    picker->actionPickerDone();
    EXPECT_EQ(receiver->big, std::vector<int64_t>{7});
    EXPECT_EQ(receiver->small, std::vector<int64_t>{45});
}

TEST_F(SheetDistancePickerTest, DigitColumnsFollowTheMaximum) {
    struct Case {
        int64_t max;
        std::vector<int> rows;  // rows of the big part's columns
    };
    // The first column runs from 0 to the leading digit of the maximum and the later ones have all
    // ten digits: 25 gives 0 to 2, that is 3 rows, then 10. A maximum of 0 still gets one column,
    // with the single row 0.
    const std::vector<Case> cases{{25, {3, 10}}, {9, {10}}, {0, {1}}, {120, {2, 10, 10}}};
    for (const auto& c : cases) {
        auto picker = show(c.max, 0, 9, 0);
        auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
        std::vector<int> rows;
        for (int col = 0; col < picker->bigUnitDigits; ++col) rows.push_back(wheel->numberOfRows(col));
        EXPECT_EQ(rows, c.rows) << c.max;
        // The column right after the big digits is the unit, which has nothing to choose and so
        // only one row.
        EXPECT_EQ(wheel->numberOfRows(static_cast<int>(picker->bigUnitDigits)), 1) << c.max;
        picker->dismissPicker();
    }
}

TEST_F(SheetDistancePickerTest, ValueAboveTheMaximumIsNeitherShownNorReported) {
    // Columns 0 and 1 are the big digits, 2 the big unit, 3 and 4 the small digits, 5 the small
    // unit.
    auto picker = show(25, 3, 50, 0);
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    // With the starting 3 in the ones column this makes 23, still within 25; only the next turn
    // goes over.
    wheel->spinToRow(2, 0);
    wheel->spinToRow(9, 1);  // 29 on the wheels: brought back to 25
    EXPECT_EQ(wheel->selectedRow(0), 2);
    EXPECT_EQ(wheel->selectedRow(1), 5);
    // This makes 50, exactly the maximum and therefore allowed; the 7 that follows takes it over.
    wheel->spinToRow(5, 3);
    wheel->spinToRow(7, 4);  // 57 of at most 50
    picker->actionPickerDone();
    EXPECT_EQ(receiver->big, std::vector<int64_t>{25});
    EXPECT_EQ(receiver->small, std::vector<int64_t>{50});

    // A first value above the maximum starts at the maximum.
    auto over = show(25, 80, 50, 99);
    // 80 is cut to 25 and 99 to 50, each followed by the 0 of its unit column.
    EXPECT_EQ(shownRows(*over), (std::vector<int>{2, 5, 0, 5, 0, 0}));
    over->dismissPicker();
}

TEST_F(SheetDistancePickerTest, DoneToADeafTargetAndCustomButtonsDoNothing) {
    auto picker = show(10, 1, 10, 1, "other:");
    picker->addCustomButtonWithTitleValue("一米", std::any(1));
    // A toolbar is built just to obtain the custom button, which sits at index 1, and the press is
    // then handed to the picker directly.
    auto item = picker->createPickerToolbarWithTitle(std::nullopt)->items()[1];
    picker->customButtonPressed(*item);
    EXPECT_TRUE(picker->actionSheet()->presented());
    picker->actionPickerDone();
    // Done ran, but the receiver does not answer "other:", so nothing was recorded.
    EXPECT_TRUE(receiver->big.empty());
}
