/*
 * Builds a date or count-down wheel for a picker sheet and delivers the chosen value to a block or
 * to a target's action. The factories differ in what they accept, but they all go through the
 * first initWithTitle, and the show variants call showSheetPicker last. configuredPickerView
 * copies the settings into the wheel, and eventForDatePicker copies changes back into selectedDate
 * and countDownDuration. notifyTargetDidSucceed then picks the result by mode. Custom buttons that
 * carry a date feed the same path.
 */
#include "ui/widgets/Pickers/SheetDatePicker.h"

#include "platform/foundation/DispatchQueue.h"

namespace pos {

using namespace platform;

namespace {

constexpr double kDateWheelY = 40;

}  // namespace

std::shared_ptr<SheetDatePicker> SheetDatePicker::initWithTitle(const std::optional<std::string>& title,
                                                                DatePickerMode mode, Date selected,
                                                                std::weak_ptr<SheetPickerTarget> target,
                                                                const std::string& action, SheetPickerOrigin origin,
                                                                const std::string& cancelAction) {
    // The picker has to be owned by a shared pointer, because configuredPickerView takes
    // weak_from_this, which is empty for an object that none owns.
    auto picker = std::make_shared<SheetDatePicker>();
    picker->initWithTarget(std::move(target), action, cancelAction, std::move(origin));
    picker->title = title;
    picker->datePickerMode = mode;
    picker->selectedDate = selected;
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::initWithTitle(const std::optional<std::string>& title,
                                                                DatePickerMode mode, Date selected,
                                                                OptionalDate minimum, OptionalDate maximum,
                                                                std::weak_ptr<SheetPickerTarget> target,
                                                                const std::string& action,
                                                                const std::string& cancelAction,
                                                                SheetPickerOrigin origin) {
    // The two overloads order their last arguments differently: cancelAction comes before origin
    // in this signature but after it in the call.
    auto picker = initWithTitle(title, mode, selected, std::move(target), action, std::move(origin), cancelAction);
    picker->minimumDate = minimum;
    picker->maximumDate = maximum;
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::initWithTitle(const std::optional<std::string>& title,
                                                                DatePickerMode mode, Date selected,
                                                                DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                SheetPickerOrigin origin) {
    // No target is passed. The notify methods ask the blocks first, and a null block falls through
    // to the target path.
    auto picker = initWithTitle(title, mode, selected, {}, "", std::move(origin));
    picker->onActionSheetDone = std::move(doneBlock);
    picker->onActionSheetCancel = std::move(cancelBlock);
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                      DatePickerMode mode, Date selected,
                                                                      std::weak_ptr<SheetPickerTarget> target,
                                                                      const std::string& action,
                                                                      SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, mode, selected, std::move(target), action, std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                      DatePickerMode mode, Date selected,
                                                                      OptionalDate minimum, OptionalDate maximum,
                                                                      std::weak_ptr<SheetPickerTarget> target,
                                                                      const std::string& action,
                                                                      SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, mode, selected, std::move(target), action, std::move(origin));
    // The limits must be in place before showSheetPicker: the wheel is given them when it is built
    // and does not follow later changes to these fields.
    picker->minimumDate = minimum;
    picker->maximumDate = maximum;
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                      DatePickerMode mode, Date selected,
                                                                      DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                      SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, mode, selected, std::move(doneBlock), std::move(cancelBlock), std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<SheetDatePicker> SheetDatePicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                      DatePickerMode mode, Date selected,
                                                                      OptionalDate minimum, OptionalDate maximum,
                                                                      DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                      SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, mode, selected, std::move(doneBlock), std::move(cancelBlock), std::move(origin));
    picker->minimumDate = minimum;
    picker->maximumDate = maximum;
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<View> SheetDatePicker::configuredPickerView() {
    auto datePicker = std::make_shared<DatePicker>(Rect(0, kDateWheelY, viewSize().width, PickerView::defaultHeight));
    // What shapes the wheel is set before its value, so the date or duration lands on a wheel that
    // already has its mode, limits and interval.
    datePicker->setMode(datePickerMode);
    datePicker->maximumDate = maximumDate;
    datePicker->minimumDate = minimumDate;
    datePicker->setMinuteInterval(minuteInterval);
    datePicker->timeZone = timeZone;
    datePicker->locale = locale;
    // A count-down wheel holds a length of time, so selectedDate is not used to fill it.
    if (datePickerMode == DatePickerMode::CountDownTimer) {
        datePicker->setCountDownDuration(countDownDuration);
        // Set again once the wheels have settled, as the toolkit may reset it while laying out.
        std::weak_ptr<DatePicker> weakPicker = datePicker;
        const double duration = countDownDuration;
        // The block captures the duration by value and the wheel weakly. It neither touches this
        // picker nor keeps the wheel alive, and it does nothing if the wheel is gone by then.
        DispatchQueue::main()->async([weakPicker, duration] {
            if (auto p = weakPicker.lock()) p->setCountDownDuration(duration);
        });
    } else {
        datePicker->setDate(selectedDate, false);
    }
    // The picker holds the wheel through pickerView, so a strong capture in the wheel's handler
    // would tie the two into a ring that keeps both alive. Once the picker is gone, lock() gives
    // null, the cast keeps it null and the event is dropped.
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    datePicker->addTarget(this, [weak](Control& sender) {
        if (auto self = std::static_pointer_cast<SheetDatePicker>(weak.lock())) self->eventForDatePicker(sender);
    }, ValueChanged);
    // Kept so that the Done path and the custom buttons can reach the wheel again; they cast it
    // back to DatePicker.
    pickerView = datePicker;
    return datePicker;
}

void SheetDatePicker::eventForDatePicker(Control& sender) {
    auto* datePicker = dynamic_cast<DatePicker*>(&sender);
    if (!datePicker) return;
    // Both values are copied whatever the mode, leaving each reader to take the one its mode
    // needs.
    selectedDate = datePicker->date();
    countDownDuration = datePicker->countDownDuration();
}

void SheetDatePicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& doneTarget,
                                             const std::string& action, const SheetPickerOrigin& origin) {
    // The receiver has to unpack the value according to the mode: a duration for the count-down
    // timer, the selected date otherwise.
    std::any value = selectedDate;
    if (datePickerMode == DatePickerMode::CountDownTimer) {
        auto datePicker = std::dynamic_pointer_cast<DatePicker>(pickerView);
        // Read from the wheel itself, so a position for which no ValueChanged event has arrived
        // still counts. The stored field serves when there is no date wheel.
        value = datePicker ? datePicker->countDownDuration() : countDownDuration;
    }
    // A block takes the place of the target: when one is set, the target is not told.
    if (onActionSheetDone) {
        onActionSheetDone(*this, value, origin);
        return;
    }
    if (doneTarget && !action.empty() && doneTarget->respondsToAction(action))
        doneTarget->performAction(action, {value, originArgument()});
}

void SheetDatePicker::notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& cancelTarget,
                                            const std::string& action, const SheetPickerOrigin& origin) {
    // The block receives only the picker, with no origin; without a block the base class deals
    // with the target and action.
    if (onActionSheetCancel) {
        onActionSheetCancel(*this);
        return;
    }
    AbstractSheetPicker::notifyTargetDidCancel(cancelTarget, action, origin);
}

void SheetDatePicker::customButtonPressed(BarButtonItem& item) {
    // A tap on a custom button has no effect once the sheet is on its way out.
    if (isDismissing()) return;
    const CustomButton* record = customButtonForItem(item);
    if (!record) return;
    // Value buttons are handled here because their value has to be a date for this wheel; other
    // kinds go to the general handler.
    if (record->buttonAction != ValueButton) {
        handleCustomButton(*record);
        return;
    }
    auto datePicker = std::dynamic_pointer_cast<DatePicker>(pickerView);
    // The pointer form of any_cast gives null instead of throwing when the button holds another
    // type, so such a button does nothing. The same goes for value buttons in count-down mode,
    // where a date has no place on the wheel.
    const Date* date = std::any_cast<Date>(&record->buttonValue);
    if (!datePicker || !date || datePickerMode == DatePickerMode::CountDownTimer) return;
    datePicker->setDate(*date, true);
    // Called directly so that selectedDate changes at once and Done delivers the button's date,
    // whether or not setDate raises ValueChanged itself.
    eventForDatePicker(*datePicker);
}

}  // namespace pos
