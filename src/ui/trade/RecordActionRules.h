#pragma once
// Which actions a past trade offers on the trade records screen (void, refund, status query,
// reprint), and the two texts derived from it: type with state, and the service-target line.
#include <optional>
#include <string>

#include "core/Algorithm.h"
#include "ui/trade/TraceRecord.h"

namespace pos {

class RecordActionRules {
public:
    // Today's date and the paired reader's printer, as the rules see them.
    RecordActionRules(CalendarDay today, bool hasPrinter);
    // Today from the calendar, the printer from the global state's reader capabilities.
    static RecordActionRules current();

    // A sale of today, completed, with a non-zero amount and the member system's permission.
    bool isSupportVOID(const TraceRecord& record) const;
    // A completed sale of any day in the list with a non-zero amount and the permission.
    bool isSupportRevoke(const TraceRecord& record) const;
    // A repayment, top-up or transfer the member system lets the terminal query.
    bool isSupportQuery(const TraceRecord& record) const;
    // A sale, void or refund in state "00" or "20", on a reader with a printer.
    bool isSupportRePrinter(const TraceRecord& record) const;
    bool isSupportButton(const TraceRecord& record) const;

    // The type name followed by the suffix of states "10", "40" and "50".
    static std::string constructTraceType(const TraceRecord& record);
    // "信用卡卡号:..." and the like for the three service types, card numbers masked; nothing
    // for the others.
    static std::optional<std::string> isShowInPan(const TraceRecord& record);

private:
    static bool isNonZero(const TraceRecord& record);
    std::string todayText() const;

    CalendarDay today_;
    bool hasPrinter_;
};

}  // namespace pos
