// The custom picker: the caller's delegate drives the wheel and is told of done and cancel;
// it is held for as long as the picker lives.
#include <gtest/gtest.h>

#include "SheetPickerFixture.h"
#include "ui/widgets/Pickers/SheetCustomPicker.h"

using namespace platform;
using pos::SheetCustomPicker;
using pickertest::SheetPickerFixture;

namespace {

// Opens a custom sheet picker with delegates written here, turns its wheel from code and checks
// what comes back when the sheet is finished. The delegate supplies the columns and rows; at done
// it is handed the picker, not the chosen rows, so it reads them off the wheel itself. The tests
// reach that wheel by casting the picker's general view to PickerView. Two of them also watch
// lifetimes through weak pointers, which works only once the test has dropped its own strong
// references.
class Sizes : public pos::SheetCustomPickerDelegate {
public:
    int numberOfComponents(PickerView&) override { return 2; }
    // Three and five rows make 2 and 4 the last valid rows, which are the very rows the first test
    // starts on.
    int numberOfRows(PickerView&, int component) override { return component == 0 ? 3 : 5; }
    std::string titleForRow(PickerView&, int row, int component) override {
        return (component == 0 ? "颜色" : "尺码") + std::to_string(row);
    }
    void sheetPickerDidSucceed(SheetCustomPicker& picker, const pos::SheetPickerOrigin&) override {
        auto wheel = std::dynamic_pointer_cast<PickerView>(picker.pickerView);
        chosen = {wheel->selectedRow(0), wheel->selectedRow(1)};
    }
    void sheetPickerDidCancel(SheetCustomPicker&, const pos::SheetPickerOrigin&) override { ++cancels; }
    std::vector<int> chosen;
    int cancels = 0;
};

// Answers only the wheel's questions.
class Plain : public pos::SheetCustomPickerDelegate {
public:
    // Titles, done and cancel are left to the base class, so a delegate that answers only these
    // two questions must be enough for a working picker.
    int numberOfComponents(PickerView&) override { return 1; }
    int numberOfRows(PickerView&, int) override { return 4; }
};

class SheetCustomPickerTest : public SheetPickerFixture {};

}  // namespace

TEST_F(SheetCustomPickerTest, InitialSelectionsAndDoneReachTheDelegate) {
    auto sizes = std::make_shared<Sizes>();
    // The last argument holds one starting row per column: row 2 in column 0 and row 4 in column
    // 1.
    auto picker = SheetCustomPicker::showPickerWithTitle(std::string("规格"), sizes, true, std::monostate{},
                                                         std::vector<int>{2, 4});
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    EXPECT_EQ(wheel->selectedRow(0), 2);
    EXPECT_EQ(wheel->selectedRow(1), 4);
    EXPECT_TRUE(UIDriver::isTextVisible("尺码4"));
    // spinToRow takes the row first and then the column. Only column 0 moves here, so the {1, 4}
    // below also proves that column 1 kept its starting row.
    wheel->spinToRow(1, 0);
    picker->actionPickerDone();
    EXPECT_EQ(sizes->chosen, (std::vector<int>{1, 4}));
}

TEST_F(SheetCustomPickerTest, WithoutSelectionsOrAnswersTheWheelStartsAtZeroAndCancelOnlyCloses) {
    auto plain = std::make_shared<Plain>();
    std::weak_ptr<pos::AbstractSheetPicker> weak =
        SheetCustomPicker::showPickerWithTitle(std::nullopt, plain, false, std::monostate{});
    auto picker = std::static_pointer_cast<SheetCustomPicker>(weak.lock());
    EXPECT_EQ(std::dynamic_pointer_cast<PickerView>(picker->pickerView)->selectedRow(0), 0);
    // The false passed as the third argument comes out inverted in this field: it asks for no
    // cancel button.
    EXPECT_TRUE(picker->hideCancel);
    EXPECT_FALSE(UIDriver::isTextVisible("取消"));
    // Cancel is called directly because there is no button to press; the delegate does not
    // override the cancel callback.
    picker->actionPickerCancel();
    // This strong reference has to go first, or the weak pointer could never expire and the wait
    // would fail.
    picker.reset();
    ASSERT_TRUE(waitUntilReleased(weak));
}

// A delegate handed over whole (the caller keeps no reference) is kept by the picker: the wheel
// still has its columns at a reload and Done still reaches it.
TEST_F(SheetCustomPickerTest, DelegateHandedOverWholeIsToldOfDone) {
    auto sizes = std::make_shared<Sizes>();
    // Taken before the move below, which leaves the local shared pointer empty.
    std::weak_ptr<Sizes> watch = sizes;
    auto picker = SheetCustomPicker::showPickerWithTitle(std::nullopt, std::move(sizes), true, std::monostate{});
    ASSERT_FALSE(watch.expired());
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    wheel->reloadAllComponents();
    EXPECT_EQ(wheel->numberOfComponents(), 2);
    // Row 2 of column 1; column 0 is never turned, hence {0, 2} at done.
    wheel->spinToRow(2, 1);
    picker->actionPickerDone();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->chosen, (std::vector<int>{0, 2}));
    std::weak_ptr<SheetCustomPicker> watchPicker = picker;
    picker.reset();
    // The wheel is let go as well, so that the test itself holds no part of the picker while it
    // waits.
    wheel.reset();
    ASSERT_TRUE(waitUntilReleased(watchPicker));
    EXPECT_TRUE(watch.expired()) << "the delegate goes with its picker";
}

// Without a delegate the wheel is empty and Done only closes the sheet.
TEST_F(SheetCustomPickerTest, WithoutADelegateTheWheelIsEmpty) {
    auto picker = SheetCustomPicker::showPickerWithTitle(std::nullopt, nullptr, true, std::monostate{});
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    wheel->reloadAllComponents();
    EXPECT_EQ(wheel->numberOfComponents(), 0);
    EXPECT_TRUE(UIDriver::renderScreenToPNG("custom_picker_without_delegate.png"));
    picker->actionPickerDone();
    EXPECT_TRUE(picker->isDismissing());
}
