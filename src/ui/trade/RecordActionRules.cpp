#include "ui/trade/RecordActionRules.h"

#include <algorithm>
#include <cstdio>

#include "core/GlobleData.h"

namespace pos {

namespace {

constexpr const char* kSale = "消费";
constexpr const char* kVoid = "消费撤销";
constexpr const char* kRefund = "退货";
constexpr const char* kRepayment = "信用卡还款";
constexpr const char* kTopUp = "话费充值";
constexpr const char* kTransfer = "超级转账";

bool isOneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (text == name) return true;
    }
    return false;
}

// The member system sends the card numbers of service records whole; the screen shows them as
// it shows every other card number: first six and last four digits. A number of another length
// keeps only its last four digits in view. A payee that is no card number (a transfer to a
// corporate account names the account, "account:...") is shown as it came: masking it would
// hide what it names and show a card number that does not exist.
std::string maskedCardNumber(const std::string& number) {
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return number;
    if (const auto masked = Algorithm::maskPan(number)) return *masked;
    constexpr size_t kShownDigits = 4;
    if (number.size() <= kShownDigits) return "";
    return std::string(number.size() - kShownDigits, '*') + number.substr(number.size() - kShownDigits);
}

}  // namespace

RecordActionRules::RecordActionRules(CalendarDay today, bool hasPrinter) : today_(today), hasPrinter_(hasPrinter) {}

RecordActionRules RecordActionRules::current() {
    auto capabilities = GlobleData::sharedInstance()->terminalCap();
    return RecordActionRules(Algorithm::todayCalendar(), capabilities && capabilities->isSuportPrinter);
}

bool RecordActionRules::isNonZero(const TraceRecord& record) { return record.amountCents().value_or(0) != 0; }

std::string RecordActionRules::todayText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", today_.year, today_.month, today_.day);
    return text;
}

bool RecordActionRules::isSupportVOID(const TraceRecord& record) const {
    return record.openQuash && record.transType == kSale && record.transDate == todayText() &&
           record.transState == "00" && isNonZero(record);
}

bool RecordActionRules::isSupportRevoke(const TraceRecord& record) const {
    return record.openRevoke && record.transType == kSale && record.transState == "00" && isNonZero(record);
}

bool RecordActionRules::isSupportQuery(const TraceRecord& record) const {
    return record.openQuery && isOneOf(record.transType, {kRepayment, kTopUp, kTransfer});
}

bool RecordActionRules::isSupportRePrinter(const TraceRecord& record) const {
    return hasPrinter_ && isOneOf(record.transState, {"00", "20"}) && isOneOf(record.transType, {kSale, kVoid, kRefund});
}

bool RecordActionRules::isSupportButton(const TraceRecord& record) const {
    return isSupportVOID(record) || isSupportRevoke(record) || isSupportQuery(record) || isSupportRePrinter(record);
}

std::string RecordActionRules::constructTraceType(const TraceRecord& record) {
    if (record.transState == "10") return record.transType + "失败/已冲正";
    if (record.transState == "40") return record.transType + "/待冲正";
    if (record.transState == "50") return record.transType + "/冲正结果不确定";
    return record.transType;
}

std::optional<std::string> RecordActionRules::isShowInPan(const TraceRecord& record) {
    if (record.transType == kRepayment) return "信用卡卡号:" + maskedCardNumber(record.inpan);
    if (record.transType == kTopUp) return "手机号:" + record.inpan;
    if (record.transType == kTransfer) return "转入卡卡号:" + maskedCardNumber(record.inpan);
    return std::nullopt;
}

}  // namespace pos
