/*
 * Offers one wheel of rows that may hold text or numbers and reports the chosen index. The
 * factories store the rows and the starting index, configuredPickerView brings that index inside
 * the list, and didSelectRow keeps it up to date. Done reads selectedIndex and never asks the
 * wheel, so that field is the whole state of the choice. A done block gets the index and the row's
 * own value, while a target gets the index and the origin.
 */
#include "ui/widgets/Pickers/SheetStringPicker.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pos {

using namespace platform;

namespace {

constexpr double kStringWheelY = 40;
constexpr double kStringWheelInset = 30;

}  // namespace

// Each string becomes one row in the same order, so an index into the given strings is also the
// reported index.
SheetStringPicker::Rows SheetStringPicker::rowsFromStrings(const std::vector<std::string>& strings) {
    return Rows(strings.begin(), strings.end());
}

std::shared_ptr<SheetStringPicker> SheetStringPicker::initWithTitle(
    const std::optional<std::string>& title, std::optional<Rows> rows, int64_t initialSelection,
    std::weak_ptr<SheetPickerTarget> target, const std::string& successAction, const std::string& cancelAction,
    SheetPickerOrigin origin) {
    auto picker = std::make_shared<SheetStringPicker>();
    picker->initWithTarget(std::move(target), successAction, cancelAction, std::move(origin));
    picker->data = std::move(rows);
    // Stored as given; it is checked against the list only when the picker view is built.
    picker->selectedIndex = initialSelection;
    picker->title = title;
    return picker;
}

std::shared_ptr<SheetStringPicker> SheetStringPicker::initWithTitle(const std::optional<std::string>& title,
                                                                    std::optional<Rows> rows, int64_t initialSelection,
                                                                    DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                    SheetPickerOrigin origin) {
    // An empty target and no actions go to the target form, and the blocks set next take their
    // place when the picker reports.
    auto picker = initWithTitle(title, std::move(rows), initialSelection, {}, "", "", std::move(origin));
    picker->onActionSheetDone = std::move(doneBlock);
    picker->onActionSheetCancel = std::move(cancelBlock);
    return picker;
}

std::shared_ptr<SheetStringPicker> SheetStringPicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                          std::optional<Rows> rows,
                                                                          int64_t initialSelection, DoneBlock doneBlock,
                                                                          CancelBlock cancelBlock,
                                                                          SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, std::move(rows), initialSelection, std::move(doneBlock),
                                std::move(cancelBlock), std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<SheetStringPicker> SheetStringPicker::showPickerWithTitle(
    const std::optional<std::string>& title, std::optional<Rows> rows, int64_t initialSelection,
    std::weak_ptr<SheetPickerTarget> target, const std::string& successAction, const std::string& cancelAction,
    SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, std::move(rows), initialSelection, std::move(target), successAction,
                                cancelAction, std::move(origin));
    picker->showSheetPicker();
    return picker;
}

// any_cast matches the stored type exactly, without conversion, so every supported type needs its
// own test. A float or an unsigned number matches none and gives nullopt.
std::optional<std::string> SheetStringPicker::descriptionOf(const std::any& row) {
    if (auto* s = std::any_cast<std::string>(&row)) return *s;
    // A string literal put into a std::any is stored as const char*, not as std::string.
    if (auto* c = std::any_cast<const char*>(&row)) return std::string(*c);
    if (auto* i = std::any_cast<int>(&row)) return std::to_string(*i);
    // Both long long and long are tested because they are separate types even where they have the
    // same size, and int64_t may be either one.
    if (auto* l = std::any_cast<long long>(&row)) return std::to_string(*l);
    if (auto* l = std::any_cast<long>(&row)) return std::to_string(*l);
    if (auto* d = std::any_cast<double>(&row)) {
        char text[32];
        // %g keeps six significant digits and drops trailing zeros: 2.50 becomes "2.5" and
        // 1234567.0 becomes "1.23457e+06". Such a text is far shorter than the buffer.
        std::snprintf(text, sizeof text, "%g", *d);
        return std::string(text);
    }
    return std::nullopt;
}

std::shared_ptr<View> SheetStringPicker::configuredPickerView() {
    // Rows that were never given differ from an empty list: the first yields no view at all, the
    // second a wheel that cannot be turned.
    if (!data) return nullptr;
    auto wheel = std::make_shared<PickerView>(Rect(0, kStringWheelY, viewSize().width, PickerView::defaultHeight));
    wheel->delegate = this;
    wheel->dataSource = this;
    // A first row beyond the list would report a row that does not exist: keep it inside.
    if (rowCount() > 0) selectedIndex = std::clamp<int64_t>(selectedIndex, 0, rowCount() - 1);
    wheel->selectRow(static_cast<int>(selectedIndex), 0, false);
    const bool hasRows = rowCount() > 0;
    // An empty list shows neither a selection mark nor a wheel that reacts to touch, as there is
    // nothing to choose.
    wheel->showsSelectionIndicator = hasRows;
    wheel->setUserInteractionEnabled(hasRows);
    pickerView = wheel;
    return wheel;
}

void SheetStringPicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& doneTarget,
                                               const std::string& action, const SheetPickerOrigin&) {
    if (onActionSheetDone) {
        std::any value;
        // The bounds test comes first, so an index without a row, as with an empty list, reaches
        // the block with an empty std::any. The block should test has_value before casting.
        if (selectedIndex >= 0 && selectedIndex < rowCount()) value = (*data)[static_cast<size_t>(selectedIndex)];
        onActionSheetDone(*this, selectedIndex, value);
        return;
    }
    if (doneTarget && !action.empty() && doneTarget->respondsToAction(action)) {
        // The index is an int64_t inside the std::any, and a cast to int would fail.
        doneTarget->performAction(action, {std::any(selectedIndex), originArgument()});
        return;
    }
    logInvalidTargetAction(doneTarget, action);
}

void SheetStringPicker::notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& cancelTarget,
                                              const std::string& action, const SheetPickerOrigin& origin) {
    // With a cancel block set, the target's cancel action is not sent; otherwise the base class
    // deals with it.
    if (onActionSheetCancel) {
        onActionSheetCancel(*this);
        return;
    }
    AbstractSheetPicker::notifyTargetDidCancel(cancelTarget, action, origin);
}

int SheetStringPicker::numberOfRows(PickerView&, int) { return static_cast<int>(rowCount()); }

std::string SheetStringPicker::titleForRow(PickerView&, int row, int) {
    if (row < 0 || row >= rowCount()) return "";
    // A row of a type that descriptionOf does not know stays selectable but shows an empty title.
    return descriptionOf((*data)[static_cast<size_t>(row)]).value_or("");
}

// The single column leaves a fixed margin: a 320 wide wheel gives 290.
double SheetStringPicker::widthForComponent(PickerView& picker, int) { return picker.bounds().width() - kStringWheelInset; }

// Takes the row over at once, so a done pressed afterwards reports it without reading the wheel.
void SheetStringPicker::didSelectRow(PickerView&, int row, int) { selectedIndex = row; }

}  // namespace pos
