#pragma once
// A control that picks a date, a time, both, or a count-down duration on wheels; a turn
// of a wheel sends ValueChanged.
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"

namespace platform {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control, private PickerViewDataSource, private PickerViewDelegate {
public:
    explicit DatePicker(const Rect& frame = Rect(0, 0, 320, PickerView::defaultHeight));

    DatePickerMode mode() const { return mode_; }
    void setMode(DatePickerMode m);
    platform::Date date() const { return date_; }
    void setDate(platform::Date d, bool animated = false);
    std::optional<platform::Date> minimumDate, maximumDate;
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int minutes);
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double seconds);
    // A zone name ("Asia/Shanghai"); empty: the process's default.
    std::string timeZone;
    std::string locale;

    const std::shared_ptr<PickerView>& pickerView() const { return picker_; }
    // A person picking this date: the wheels move and ValueChanged is sent.
    void userSelectDate(platform::Date d);

    void layoutSubviews() override;
    std::string className() const override { return "DatePicker"; }

private:
    int numberOfComponents(PickerView&) override;
    int numberOfRows(PickerView&, int component) override;
    std::string titleForRow(PickerView&, int row, int component) override;
    void didSelectRow(PickerView&, int row, int component) override;

    enum class Part { Year, Month, Day, Hour, Minute };
    std::vector<Part> parts() const;
    int rowFor(Part part) const;
    int valueAt(Part part, int row) const;
    void syncWheels();
    platform::Date clamp(platform::Date d) const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    platform::Date date_;
    int minuteInterval_ = 1;
    double countDown_ = 0;
    std::shared_ptr<PickerView> picker_;
};

}  // namespace platform
