/*
 * Runs a wheel whose contents are answered by a delegate and reports the outcome to that same
 * delegate. The factories store the settings, and configuredPickerView builds the wheel with this
 * picker as both its data source and its delegate. Questions and row changes from the wheel then
 * pass through the forwarding methods below, which give a neutral answer when there is no
 * delegate.
 */
#include "ui/widgets/Pickers/SheetCustomPicker.h"

namespace pos {

using namespace platform;

std::shared_ptr<SheetCustomPicker> SheetCustomPicker::initWithTitle(const std::optional<std::string>& title,
                                                                    std::shared_ptr<SheetCustomPickerDelegate> delegate,
                                                                    bool showCancelButton, SheetPickerOrigin origin,
                                                                    std::optional<std::vector<int>> initialSelections) {
    auto picker = std::make_shared<SheetCustomPicker>();
    // No target or actions are given, because this class overrides both notify methods and ignores
    // those arguments.
    picker->initWithTarget({}, "", "", std::move(origin));
    picker->title = title;
    picker->hideCancel = !showCancelButton;
    picker->delegate = std::move(delegate);
    picker->initialSelections = std::move(initialSelections);
    return picker;
}

std::shared_ptr<SheetCustomPicker> SheetCustomPicker::showPickerWithTitle(
    const std::optional<std::string>& title, std::shared_ptr<SheetCustomPickerDelegate> delegate, bool showCancelButton,
    SheetPickerOrigin origin, std::optional<std::vector<int>> initialSelections) {
    auto picker = initWithTitle(title, std::move(delegate), showCancelButton, std::move(origin),
                                std::move(initialSelections));
    // Shown only after the factory has filled in the delegate and the selections, which
    // configuredPickerView reads while building the wheel.
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<View> SheetCustomPicker::configuredPickerView() {
    auto wheel = std::make_shared<PickerView>(Rect(0, kCustomWheelY, viewSize().width, PickerView::defaultHeight));
    pickerView = wheel;
    wheel->delegate = this;
    wheel->dataSource = this;
    wheel->showsSelectionIndicator = true;
    // Both links must be in place before this reload, since the columns and rows come through
    // them. The selections below then have rows to land on.
    wheel->reloadAllComponents();
    // Entry i is the row for column i: {2, 5} selects row 2 in column 0 and row 5 in column 1,
    // without animation. With no value the wheel stays as it was reloaded.
    if (initialSelections) {
        for (size_t i = 0; i < initialSelections->size(); ++i)
            wheel->selectRow((*initialSelections)[i], static_cast<int>(i), false);
    }
    // Called last, so the delegate can change whatever was set above, the initial rows included.
    if (delegate) delegate->sheetPickerConfigurePickerView(*this, *wheel);
    return wheel;
}

void SheetCustomPicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>&, const std::string&,
                                               const SheetPickerOrigin& origin) {
    if (delegate) delegate->sheetPickerDidSucceed(*this, origin);
}

void SheetCustomPicker::notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>&, const std::string&,
                                              const SheetPickerOrigin& origin) {
    if (delegate) delegate->sheetPickerDidCancel(*this, origin);
}

int SheetCustomPicker::numberOfComponents(PickerView& picker) {
    return delegate ? delegate->numberOfComponents(picker) : 0;
}

int SheetCustomPicker::numberOfRows(PickerView& picker, int component) {
    return delegate ? delegate->numberOfRows(picker, component) : 0;
}

std::string SheetCustomPicker::titleForRow(PickerView& picker, int row, int component) {
    return delegate ? delegate->titleForRow(picker, row, component) : "";
}

std::shared_ptr<View> SheetCustomPicker::viewForRow(PickerView& picker, int row, int component,
                                                    std::shared_ptr<View> reusing) {
    return delegate ? delegate->viewForRow(picker, row, component, std::move(reusing)) : nullptr;
}

void SheetCustomPicker::didSelectRow(PickerView& picker, int row, int component) {
    if (delegate) delegate->didSelectRow(picker, row, component);
}

double SheetCustomPicker::widthForComponent(PickerView& picker, int component) {
    // -1 cannot be mistaken for a real width, as 0 could.
    return delegate ? delegate->widthForComponent(picker, component) : -1;
}

double SheetCustomPicker::rowHeightForComponent(PickerView& picker, int component) {
    return delegate ? delegate->rowHeightForComponent(picker, component) : -1;
}

}  // namespace pos
