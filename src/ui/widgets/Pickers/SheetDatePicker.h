/*
 * Callers get a picker from one of two families of static functions, and each family takes its
 * receiver either as a weak target with action names or as a pair of blocks. The mode, the limits,
 * the interval and the zone settings sit in public fields, so they can also be set on a picker
 * that initWithTitle returned. The protected overrides are the points where the abstract sheet
 * picker gets its wheel and hands over done and cancel.
 */
#pragma once
// The sheet picker of a date, a time, both, or a count-down duration, reporting to blocks or
// to a target's action; custom buttons may jump to a given date.
#include <any>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/DatePicker.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"

namespace pos {

// The factories return a shared_ptr that the caller can keep, while the target comes in as a
// weak_ptr, so passing a target does not by itself keep it alive.
class SheetDatePicker : public AbstractSheetPicker {
public:
    // The value is a Date, or the count-down duration in seconds (a double).
    using DoneBlock = std::function<void(SheetDatePicker& picker, const std::any& selectedValue, const SheetPickerOrigin& origin)>;
    using CancelBlock = std::function<void(SheetDatePicker& picker)>;
    using OptionalDate = std::optional<platform::Date>;

    // The origin stands before the cancel action here, while the next overload puts it last;
    // cancelAction can be left out.
    static std::shared_ptr<SheetDatePicker> initWithTitle(const std::optional<std::string>& title,
                                                          platform::DatePickerMode mode, platform::Date selectedDate,
                                                          std::weak_ptr<SheetPickerTarget> target,
                                                          const std::string& action, SheetPickerOrigin origin,
                                                          const std::string& cancelAction = "");
    // Each limit is optional on its own: std::nullopt means that no bound was given on that side.
    static std::shared_ptr<SheetDatePicker> initWithTitle(const std::optional<std::string>& title,
                                                          platform::DatePickerMode mode, platform::Date selectedDate,
                                                          OptionalDate minimumDate, OptionalDate maximumDate,
                                                          std::weak_ptr<SheetPickerTarget> target,
                                                          const std::string& action, const std::string& cancelAction,
                                                          SheetPickerOrigin origin);
    // This form takes no limits; a caller that needs them can set minimumDate and maximumDate on
    // the returned picker.
    static std::shared_ptr<SheetDatePicker> initWithTitle(const std::optional<std::string>& title,
                                                          platform::DatePickerMode mode, platform::Date selectedDate,
                                                          DoneBlock doneBlock, CancelBlock cancelBlock,
                                                          SheetPickerOrigin origin);
    // There is no parameter for a cancel action here or in the next overload; a caller that wants
    // one starts from initWithTitle.
    static std::shared_ptr<SheetDatePicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                platform::DatePickerMode mode,
                                                                platform::Date selectedDate,
                                                                std::weak_ptr<SheetPickerTarget> target,
                                                                const std::string& action, SheetPickerOrigin origin);
    static std::shared_ptr<SheetDatePicker> showPickerWithTitle(
        const std::optional<std::string>& title, platform::DatePickerMode mode, platform::Date selectedDate,
        OptionalDate minimumDate, OptionalDate maximumDate, std::weak_ptr<SheetPickerTarget> target,
        const std::string& action, SheetPickerOrigin origin);
    // This has as many parameters as the first target form; the fourth argument tells them apart,
    // as a lambda converts to DoneBlock but not to a weak_ptr.
    static std::shared_ptr<SheetDatePicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                platform::DatePickerMode mode,
                                                                platform::Date selectedDate, DoneBlock doneBlock,
                                                                CancelBlock cancelBlock, SheetPickerOrigin origin);
    // Limits and blocks come together only in this form, since the block form of initWithTitle has
    // no limits.
    static std::shared_ptr<SheetDatePicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                platform::DatePickerMode mode,
                                                                platform::Date selectedDate, OptionalDate minimumDate,
                                                                OptionalDate maximumDate, DoneBlock doneBlock,
                                                                CancelBlock cancelBlock, SheetPickerOrigin origin);

    // The value a picker has when it is made by the default constructor and no mode has been set
    // yet.
    platform::DatePickerMode datePickerMode = platform::DatePickerMode::DateAndTime;
    platform::Date selectedDate;
    OptionalDate minimumDate, maximumDate;
    int minuteInterval = 1;
    std::string locale;    // empty: the toolkit's default
    std::string calendar;  // empty: the toolkit's default (the toolkit knows the Gregorian one)
    std::string timeZone;  // empty: the toolkit's default
    // A length in seconds, kept apart from selectedDate because a duration is not a point in time.
    double countDownDuration = 0;
    // Both blocks start empty, and calling an empty std::function throws, so they have to be
    // tested before a call.
    DoneBlock onActionSheetDone;
    CancelBlock onActionSheetCancel;

    // The date picker's value-changed action.
    void eventForDatePicker(platform::Control& sender);
    void customButtonPressed(platform::BarButtonItem& item) override;

    // Public because std::make_shared cannot reach a protected or private constructor.
    SheetDatePicker() = default;

protected:
    std::shared_ptr<platform::View> configuredPickerView() override;
    // The target arrives as a shared_ptr, so it stays alive for the length of the call although
    // the factories take it weakly.
    void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                const SheetPickerOrigin& origin) override;
    void notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                               const SheetPickerOrigin& origin) override;
};

}  // namespace pos
