/*
 * Shows two whole numbers as digit columns on one wheel and reads them back from the wheel's rows
 * when done is pressed. The columns run big digits, big unit text, small digits, small unit text,
 * so with b big digits the big unit is column b and the small number starts at b + 1. The digit
 * counts are worked out once from the maxima, and the column layout, selectDigits and readDigits
 * all depend on them. The wheel itself holds the current choice; the selected fields only supply
 * its starting position.
 */
#include "ui/widgets/Pickers/SheetDistancePicker.h"

#include <algorithm>
#include <string>

#include "platform/ui/Label.h"

namespace pos {

using namespace platform;

namespace {

constexpr double kDistanceWheelY = 40;
constexpr double kDistanceWheelInset = 30;

// The exponent is at most 18 here, as an int64_t has at most 19 digits and the callers pass digits
// - 1, so the result fits.
int64_t powerOfTen(int64_t exponent) {
    int64_t value = 1;
    for (int64_t i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// Zero gives 1, so a part whose maximum is 0 still has one column. A minus sign would be counted
// as a digit, which is why the maxima are raised to 0 before this is called.
int64_t decimalDigits(int64_t value) { return static_cast<int64_t>(std::to_string(value).size()); }

}  // namespace

std::shared_ptr<SheetDistancePicker> SheetDistancePicker::initWithTitle(
    const std::optional<std::string>& title, const std::string& bigUnit, int64_t bigMax, int64_t selectedBig,
    const std::string& smallUnit, int64_t smallMax, int64_t selectedSmall, std::weak_ptr<SheetPickerTarget> target,
    const std::string& action, SheetPickerOrigin origin) {
    auto picker = std::make_shared<SheetDistancePicker>();
    picker->initWithTarget(std::move(target), action, "", std::move(origin));
    picker->title = title;
    picker->bigUnitString = bigUnit;
    picker->bigUnitMax = std::max<int64_t>(bigMax, 0);
    picker->selectedBigUnit = selectedBig;
    picker->smallUnitString = smallUnit;
    picker->smallUnitMax = std::max<int64_t>(smallMax, 0);
    picker->selectedSmallUnit = selectedSmall;
    // Taken from the stored maxima, not from the arguments, so this has to follow their limiting:
    // a maximum of 120 gives 3 columns and 99 gives 2.
    picker->bigUnitDigits = decimalDigits(picker->bigUnitMax);
    picker->smallUnitDigits = decimalDigits(picker->smallUnitMax);
    return picker;
}

std::shared_ptr<SheetDistancePicker> SheetDistancePicker::showPickerWithTitle(
    const std::optional<std::string>& title, const std::string& bigUnit, int64_t bigMax, int64_t selectedBig,
    const std::string& smallUnit, int64_t smallMax, int64_t selectedSmall, std::weak_ptr<SheetPickerTarget> target,
    const std::string& action, SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, bigUnit, bigMax, selectedBig, smallUnit, smallMax, selectedSmall,
                                std::move(target), action, std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<View> SheetDistancePicker::configuredPickerView() {
    auto wheel = std::make_shared<DistancePickerView>(Rect(0, kDistanceWheelY, viewSize().width, PickerView::defaultHeight));
    wheel->delegate = this;
    wheel->dataSource = this;
    wheel->showsSelectionIndicator = true;
    // The clamp keeps every digit within the rows its column has: a start of 250 with a maximum of
    // 120 opens at 120, and a negative start opens at 0.
    selectDigits(*wheel, std::clamp<int64_t>(selectedBigUnit, 0, bigUnitMax), bigUnitDigits, 0, false);
    selectDigits(*wheel, std::clamp<int64_t>(selectedSmallUnit, 0, smallUnitMax), smallUnitDigits,
                 static_cast<int>(bigUnitDigits + 1), false);
    pickerView = wheel;
    return wheel;
}

// Splits the value from the highest power down, taking off what is already placed. For 407 in 3
// columns: 407 / 100 gives row 4, (407 - 400) / 10 gives row 0, and (407 - 400) / 1 gives row 7.
void SheetDistancePicker::selectDigits(PickerView& picker, int64_t value, int64_t digits, int first, bool animated) {
    int64_t placed = 0;
    for (int64_t i = 0; i < digits; ++i) {
        const int64_t power = powerOfTen(digits - 1 - i);
        const int64_t row = (value - placed) / power;
        picker.selectRow(static_cast<int>(row), first + static_cast<int>(i), animated);
        placed += row * power;
    }
}

int64_t SheetDistancePicker::readDigits(int64_t digits, int first) const {
    // Before configuredPickerView has stored the wheel there is nothing to read, and the value
    // counts as 0.
    auto wheel = std::dynamic_pointer_cast<PickerView>(pickerView);
    if (!wheel) return 0;
    int64_t value = 0;
    for (int64_t i = 0; i < digits; ++i)
        value += std::max(wheel->selectedRow(first + static_cast<int>(i)), 0) * powerOfTen(digits - 1 - i);
    return value;
}

// The limit still matters although didSelectRow turns the wheels back: that turn is animated, and
// done may come while the rows still add up to more than the maximum.
int64_t SheetDistancePicker::bigValue() const { return std::min(readDigits(bigUnitDigits, 0), bigUnitMax); }

int64_t SheetDistancePicker::smallValue() const {
    return std::min(readDigits(smallUnitDigits, static_cast<int>(bigUnitDigits + 1)), smallUnitMax);
}

// The arguments are the big value, the small value and the origin, in that order; both numbers are
// int64_t inside the std::any, so the receiver must cast to exactly that type.
void SheetDistancePicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& doneTarget,
                                                 const std::string& action, const SheetPickerOrigin&) {
    if (doneTarget && !action.empty() && doneTarget->respondsToAction(action))
        doneTarget->performAction(action, {std::any(bigValue()), std::any(smallValue()), originArgument()});
}

void SheetDistancePicker::customButtonPressed(BarButtonItem&) { log().log("Custom buttons are not supported."); }

bool SheetDistancePicker::isUnitColumn(int component) const {
    return component == bigUnitDigits || component == bigUnitDigits + smallUnitDigits + 1;
}

int SheetDistancePicker::numberOfComponents(PickerView&) { return static_cast<int>(bigUnitDigits + smallUnitDigits + 2); }

// The leading column stops at the maximum's first digit: 120 / 100 + 1 gives the 2 rows 0 and 1.
// Later columns offer all ten digits, so 150 can still be dialled and is dealt with in
// didSelectRow.
int SheetDistancePicker::numberOfRows(PickerView&, int component) {
    if (isUnitColumn(component)) return 1;
    if (component == 0) return static_cast<int>(bigUnitMax / powerOfTen(bigUnitDigits - 1) + 1);
    if (component == bigUnitDigits + 1) return static_cast<int>(smallUnitMax / powerOfTen(smallUnitDigits - 1) + 1);
    return 10;
}

// All columns share the width equally, units included: a 320 wide wheel with 3 and 2 digits has 7
// columns of (320 - 30) / 7, about 41.4.
double SheetDistancePicker::widthForComponent(PickerView& picker, int) {
    return (picker.bounds().width() - kDistanceWheelInset) / static_cast<double>(bigUnitDigits + smallUnitDigits + 2);
}

std::shared_ptr<View> SheetDistancePicker::viewForRow(PickerView& picker, int row, int component,
                                                      std::shared_ptr<View>) {
    auto label = std::make_shared<Label>(Rect(0, 0, widthForComponent(picker, component), kRowHeight));
    label->setTextAlignment(TextAlignment::Center);
    // A digit column's row number is the digit itself, so only the unit columns need a stored
    // text.
    if (isUnitColumn(component)) {
        label->setFont(Font::boldSystemFont(kDigitFontSize));
        label->setText(component == bigUnitDigits ? bigUnitString : smallUnitString);
    } else {
        label->setFont(Font::systemFont(kDigitFontSize));
        label->setText(std::to_string(row));
    }
    return label;
}

// A turn that makes a part larger than its maximum brings that part's wheels back to it, so
// the wheels never show a value that done would not report.
void SheetDistancePicker::didSelectRow(PickerView& picker, int, int component) {
    if (component < bigUnitDigits) {
        // With a maximum of 120, turning the tens of 120 to 5 shows 150, and all three columns go
        // back to 1, 2, 0.
        const int64_t shown = readDigits(bigUnitDigits, 0);
        if (shown > bigUnitMax) selectDigits(picker, bigUnitMax, bigUnitDigits, 0, true);
    } else if (component > bigUnitDigits && !isUnitColumn(component)) {
        const int first = static_cast<int>(bigUnitDigits + 1);
        if (readDigits(smallUnitDigits, first) > smallUnitMax) selectDigits(picker, smallUnitMax, smallUnitDigits, first, true);
    }
}

}  // namespace pos
