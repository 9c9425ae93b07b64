// The actions a past trade offers and the texts derived from it, as one table of records
// against today's date and the reader's printer.
#include <gtest/gtest.h>

#include "ui/trade/RecordActionRules.h"

using pos::RecordActionRules;
using pos::TraceRecord;

namespace {

// Checks which actions a past trade offers by running a table of records through
// RecordActionRules. recordOf() turns a row into a TraceRecord, and the rules get today's date and
// the printer flag when they are built, so no reader, host or screen is needed. The date is fixed,
// which keeps the results the same on whatever day the tests run. Two further tests pin the exact
// form of the date and the masking of the account line.
const pos::CalendarDay kToday = [] {
    pos::CalendarDay day;
    day.year = 2026;
    day.month = 3;
    day.day = 1;
    return day;
}();
// Both texts must agree with kToday. The day before falls in the previous month, and February 2026
// has 28 days.
constexpr const char* kTodayText = "2026-03-01";
constexpr const char* kYesterdayText = "2026-02-28";

// One bit for each permission, with All as 1 + 2 + 4. The enum is unscoped so that Quash | Revoke
// gives a plain int, which is what Case stores.
enum Flags { None = 0, Quash = 1, Query = 2, Revoke = 4, All = 7 };

// The rows fill these fields by position, so a field added or moved here shifts the meaning of
// every row in the table.
struct Case {
    const char* type;
    const char* state;
    int flags;
    bool today;
    const char* amount;
    bool printer;
    // expected
    bool voidButton, refund, query, reprint;
    const char* typeText;
};

TraceRecord recordOf(const Case& c) {
    TraceRecord r;
    r.transType = c.type;
    r.transState = c.state;
    // The masked bit turns into a bool, so any nonzero result counts as true: 7 & 4 is 4, which
    // opens the refund.
    r.openQuash = c.flags & Quash;
    r.openQuery = c.flags & Query;
    r.openRevoke = c.flags & Revoke;
    r.transDate = c.today ? kTodayText : kYesterdayText;
    r.amount = c.amount;
    return r;
}

}  // namespace

TEST(RecordActionRulesTest, ActionsAndTypeTextOfEachKindOfRecord) {
    // The rows mostly change one thing at a time. Yesterday's sale loses the void but keeps the
    // refund. An amount of 0.001 or none at all loses both, though the slip can still be
    // reprinted. State 20 leaves only the reprint, and that needs a printer. States 10, 40 and 50
    // add a suffix to the type text, while 99 and an empty state add nothing.
    const Case cases[] = {
        // type, state, flags, today, amount, printer -> void, refund, query, reprint, type text
        {"消费", "00", All, true, "12.00", true, true, true, false, true, "消费"},
        {"消费", "00", All, false, "12.00", true, false, true, false, true, "消费"},
        {"消费", "00", Quash, true, "12.00", false, true, false, false, false, "消费"},
        {"消费", "00", Revoke, true, "12.00", false, false, true, false, false, "消费"},
        {"消费", "00", All, true, "0.001", true, false, false, false, true, "消费"},
        {"消费", "00", All, true, "", true, false, false, false, true, "消费"},
        {"消费", "00", All, true, "999999.99", false, true, true, false, false, "消费"},
        {"消费", "20", All, true, "12.00", true, false, false, false, true, "消费"},
        {"消费", "20", All, true, "12.00", false, false, false, false, false, "消费"},
        {"消费", "10", All, true, "12.00", true, false, false, false, false, "消费失败/已冲正"},
        {"消费", "40", All, true, "12.00", true, false, false, false, false, "消费/待冲正"},
        {"消费", "50", All, true, "12.00", true, false, false, false, false, "消费/冲正结果不确定"},
        {"消费", "99", All, true, "12.00", true, false, false, false, false, "消费"},
        {"消费", "", All, true, "12.00", true, false, false, false, false, "消费"},
        {"消费撤销", "00", All, true, "12.00", true, false, false, false, true, "消费撤销"},
        {"消费撤销", "00", All, true, "12.00", false, false, false, false, false, "消费撤销"},
        {"退货", "00", All, true, "12.00", true, false, false, false, true, "退货"},
        {"退货", "20", All, false, "12.00", true, false, false, false, true, "退货"},
        {"信用卡还款", "00", All, true, "500.00", true, false, false, true, false, "信用卡还款"},
        {"信用卡还款", "00", Quash | Revoke, true, "500.00", true, false, false, false, false, "信用卡还款"},
        {"话费充值", "00", None, true, "30.00", true, false, false, false, false, "话费充值"},
        {"话费充值", "40", Query, true, "30.00", true, false, false, true, false, "话费充值/待冲正"},
        {"超级转账", "10", Query, false, "1000.00", true, false, false, true, false, "超级转账失败/已冲正"},
        {"会员充值", "00", All, true, "100.00", true, false, false, false, false, "会员充值"},
        {"", "", None, false, "", false, false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        // The printer flag is given at construction, so each row needs rules of its own.
        RecordActionRules rules(kToday, c.printer);
        TraceRecord r = recordOf(c);
        SCOPED_TRACE(std::string(c.type) + " " + c.state + " flags " + std::to_string(c.flags) +
                     (c.today ? " today " : " yesterday ") + c.amount + (c.printer ? " printer" : " no printer"));
        EXPECT_EQ(rules.isSupportVOID(r), c.voidButton);
        EXPECT_EQ(rules.isSupportRevoke(r), c.refund);
        EXPECT_EQ(rules.isSupportQuery(r), c.query);
        EXPECT_EQ(rules.isSupportRePrinter(r), c.reprint);
        // The general question must be true exactly when one of the four actions is offered, so
        // its expected value is worked out and has no column.
        EXPECT_EQ(rules.isSupportButton(r), c.voidButton || c.refund || c.query || c.reprint);
        EXPECT_EQ(RecordActionRules::constructTraceType(r), c.typeText);
    }
}

TEST(RecordActionRulesTest, TodayIsComparedAsZeroPaddedDate) {
    pos::CalendarDay day;
    day.year = 2026;
    day.month = 1;
    day.day = 5;
    // The record below meets every other condition for a void, so the date text alone decides the
    // two checks.
    RecordActionRules rules(day, false);
    TraceRecord r;
    r.transType = "消费";
    r.transState = "00";
    r.openQuash = true;
    r.amount = "1.00";
    r.transDate = "2026-01-05";
    EXPECT_TRUE(rules.isSupportVOID(r));
    // This is the same day without the padding zeros, and it does not count as today.
    r.transDate = "2026-1-5";
    EXPECT_FALSE(rules.isSupportVOID(r));
}

TEST(RecordActionRulesTest, ServiceTargetLineOfTheThreeServiceTypes) {
    // A number of 16 or 19 digits keeps its first six and last four, with stars for the rest: 19
    // digits give 6 + 9 + 4. With 15 digits only the last four stay. A transfer to "1234" shows
    // the label with nothing after it, and text that is not a number is shown whole, even at 19
    // characters. The other types expect no line at all, which is not the same as an empty one.
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"信用卡还款", "6222021234567890151", "信用卡卡号:622202*********0151"},
        {"信用卡还款", "6225880000001111", "信用卡卡号:622588******1111"},
        {"信用卡还款", "622588000000111", "信用卡卡号:***********0111"},
        {"话费充值", "13900000002", "手机号:13900000002"},
        {"超级转账", "6217000000002222", "转入卡卡号:621700******2222"},
        {"超级转账", "6217000000002222333", "转入卡卡号:621700*********2333"},
        {"超级转账", "1234", "转入卡卡号:"},
        {"超级转账", "", "转入卡卡号:"},
        {"超级转账", "account:13800138000", "转入卡卡号:account:13800138000"},
        {"消费", "6222020000001234", std::nullopt},
        {"消费撤销", "6222020000001234", std::nullopt},
        {"退货", "", std::nullopt},
        {"会员充值", "13900000002", std::nullopt},
    };
    for (const auto& [type, inpan, line] : cases) {
        TraceRecord r;
        r.transType = type;
        r.inpan = inpan;
        EXPECT_EQ(RecordActionRules::isShowInPan(r), line) << type;
    }
}
