/*
 * Shows a date, a time or a count-down as wheels of a PickerView, for which it is both data source
 * and delegate. The list from parts() ties each wheel index to its meaning, and the row counts,
 * titles and selections all go through it. rowFor turns the stored value into a row and valueAt
 * turns a row back into a value, so the two must stay in step. Code that changes the value or the
 * layout of the wheels ends in syncWheels, while turned wheels report to didSelectRow.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// These bounds fix the year wheel at 131 rows, with row 0 standing for 1970.
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2100;
}

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(platform::Date::now()) {
    picker_ = std::make_shared<PickerView>(bounds());
    picker_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The picker needs its data source and delegate before syncWheels selects rows in it.
    picker_->dataSource = this;
    picker_->delegate = this;
    addSubview(picker_);
    syncWheels();
}

void DatePicker::setMode(DatePickerMode m) {
    mode_ = m;
    // The mode decides how many wheels there are, so they are rebuilt before rows are selected on
    // them.
    picker_->reloadAllComponents();
    syncWheels();
}

void DatePicker::setMinuteInterval(int minutes) {
    // The lower limit keeps the divisions by the interval away from zero; the upper one leaves at
    // least two rows on the minute wheel.
    minuteInterval_ = std::clamp(minutes, 1, 30);
    picker_->reloadAllComponents();
    syncWheels();
}

void DatePicker::setCountDownDuration(double seconds) {
    // The top is 23 h 59 min (86340 seconds), the most that the hour and minute wheels can show.
    countDown_ = std::clamp(seconds, 0.0, 23 * 3600.0 + 59 * 60);
    syncWheels();
}

// An unset bound does not limit. The maximum is applied last, so it wins if the two bounds cross.
// Assigning a bound does not move the stored date by itself; it counts the next time a date is
// passed through here.
platform::Date DatePicker::clamp(platform::Date d) const {
    if (minimumDate && d < *minimumDate) d = *minimumDate;
    if (maximumDate && d > *maximumDate) d = *maximumDate;
    return d;
}

// Sends no ValueChanged itself, unlike userSelectDate, and ignores the animated flag.
void DatePicker::setDate(platform::Date d, bool) {
    date_ = clamp(d);
    syncWheels();
}

void DatePicker::userSelectDate(platform::Date d) {
    setDate(d);
    sendActionsForControlEvents(ValueChanged);
}

// The position in this list is the component index used by the picker, so reordering it reorders
// the wheels. didSelectRow relies on hour at 0 and minute at 1 for the count-down.
std::vector<DatePicker::Part> DatePicker::parts() const {
    switch (mode_) {
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer: return {Part::Hour, Part::Minute};
    case DatePickerMode::Date: return {Part::Year, Part::Month, Part::Day};
    case DatePickerMode::DateAndTime: return {Part::Year, Part::Month, Part::Day, Part::Hour, Part::Minute};
    }
    return {};
}

int DatePicker::numberOfComponents(PickerView&) { return static_cast<int>(parts().size()); }

int DatePicker::numberOfRows(PickerView&, int component) {
    switch (parts()[component]) {
    case Part::Year: return kLastYear - kFirstYear + 1;
    case Part::Month: return 12;
    // The day wheel has 31 rows whatever the month.
    case Part::Day: return 31;
    case Part::Hour: return 24;
    case Part::Minute: return 60 / minuteInterval_;
    }
    return 0;
}

int DatePicker::valueAt(Part part, int row) const {
    switch (part) {
    case Part::Year: return kFirstYear + row;
    case Part::Month:
    case Part::Day: return row + 1;
    case Part::Hour: return row;
    // With an interval of 15, rows 0 to 3 stand for 0, 15, 30 and 45.
    case Part::Minute: return row * minuteInterval_;
    }
    return 0;
}

std::string DatePicker::titleForRow(PickerView&, int row, int component) {
    Part part = parts()[component];
    int v = valueAt(part, row);
    bool countDown = mode_ == DatePickerMode::CountDownTimer;
    switch (part) {
    case Part::Year: return std::to_string(v) + "年";
    case Part::Month: return std::to_string(v) + "月";
    case Part::Day: return std::to_string(v) + "日";
    // Clock values are padded to two digits (7 gives "07"), while a count-down shows the plain
    // number with its unit.
    case Part::Hour: return countDown ? std::to_string(v) + " 小时" : (v < 10 ? "0" : "") + std::to_string(v);
    case Part::Minute: return countDown ? std::to_string(v) + " 分钟" : (v < 10 ? "0" : "") + std::to_string(v);
    }
    return "";
}

int DatePicker::rowFor(Part part) const {
    if (mode_ == DatePickerMode::CountDownTimer) {
        // Seconds are dropped: 3725 gives 62 minutes, so hour row 1 and, with an interval of 1,
        // minute row 2.
        int minutes = static_cast<int>(countDown_ / 60);
        return part == Part::Hour ? minutes / 60 : (minutes % 60) / minuteInterval_;
    }
    DateComponents c = date_.components(timeZone);
    switch (part) {
    // A year outside the wheel's range selects its first or last row.
    case Part::Year: return std::clamp(c.year, kFirstYear, kLastYear) - kFirstYear;
    case Part::Month: return c.month - 1;
    case Part::Day: return c.day - 1;
    case Part::Hour: return c.hour;
    // Rounds down to the interval: minute 44 with an interval of 15 selects row 2, which shows 30.
    case Part::Minute: return c.minute / minuteInterval_;
    }
    return 0;
}

void DatePicker::syncWheels() {
    auto ps = parts();
    for (size_t i = 0; i < ps.size(); ++i) picker_->selectRow(rowFor(ps[i]), static_cast<int>(i));
}

void DatePicker::didSelectRow(PickerView& picker, int, int) {
    auto ps = parts();
    if (mode_ == DatePickerMode::CountDownTimer) {
        // Hour row 1 and minute row 2 with an interval of 15 give 3600 + 1800 = 5400 seconds. The
        // stored date is not touched in this mode.
        countDown_ = valueAt(Part::Hour, picker.selectedRow(0)) * 3600.0 + valueAt(Part::Minute, picker.selectedRow(1)) * 60.0;
        sendActionsForControlEvents(ValueChanged);
        return;
    }
    // Starting from the stored date keeps the parts that have no wheel, such as the day in Time
    // mode.
    DateComponents c = date_.components(timeZone);
    for (size_t i = 0; i < ps.size(); ++i) {
        int v = valueAt(ps[i], picker.selectedRow(static_cast<int>(i)));
        switch (ps[i]) {
        case Part::Year: c.year = v; break;
        case Part::Month: c.month = v; break;
        case Part::Day: c.day = v; break;
        case Part::Hour: c.hour = v; break;
        case Part::Minute: c.minute = v; break;
        }
    }
    // A day past the month's end falls back to its last day.
    for (int day = c.day; day >= 28; --day) {
        c.day = day;
        auto d = platform::Date::fromComponents(c, timeZone);
        if (d && d->components(timeZone).month == c.month) {
            date_ = clamp(*d);
            break;
        }
    }
    // Puts the wheels back on the stored date, for example after clamp has moved it to a bound,
    // before listeners are told.
    syncWheels();
    sendActionsForControlEvents(ValueChanged);
}

void DatePicker::layoutSubviews() { picker_->setFrame(bounds()); }

}  // namespace platform
