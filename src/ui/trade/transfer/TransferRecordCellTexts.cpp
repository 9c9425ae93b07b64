/*
 * Turns one stored record into ready display strings, so the cell that shows them does no
 * formatting itself. Date and time start empty and are filled when their length matches; a card
 * that maskPan gives nothing for leaves the bare label.
 */
#include "ui/trade/transfer/TransferRecordCellTexts.h"

#include "core/Algorithm.h"

namespace pos {

namespace {

constexpr size_t kRecordDateLength = 8;  // yyyyMMdd
constexpr size_t kRecordTimeLength = 6;  // hhmmss

}  // namespace

TransferRecordCellTexts TransferRecordCellTexts::of(const TransferRecord& record) {
    TransferRecordCellTexts texts;
    // For 20261213 the year is 2026 and the remaining 1213 is split into 12-13.
    if (record.transDate.size() == kRecordDateLength) {
        texts.year = record.transDate.substr(0, 4);
        texts.date = Algorithm::splitMonthAndDay(record.transDate.substr(4), "-");
    }
    if (record.transTime.size() == kRecordTimeLength) texts.time = Algorithm::splitTime(record.transTime, ":");
    texts.amount = Algorithm::addRMBPrefix(record.amount);
    texts.type = record.transType;
    texts.payerCard = "转出卡:" + Algorithm::maskPan(record.payerCardNO).value_or("");
    texts.payeeCard = "转入卡:" + Algorithm::maskPan(record.payeeCardNO).value_or("");
    texts.transNO = "流水号:" + record.transNO;
    return texts;
}

}  // namespace pos
