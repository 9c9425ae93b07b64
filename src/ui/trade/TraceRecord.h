#pragma once
// One past trade as the member system's trade list gives it: the row the trade records
// screen shows and whose fields its void, refund, query and reprint actions copy.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

struct TraceRecord {
    std::string acqInsIdCd;
    std::string amount;  // yuan, as the member system sends it
    // Yuan of the sale still open to refunds, when the member system says it (key
    // "refundableAmount"); empty from one that does not.
    std::string refundableAmount;
    std::string authno;  // reply key "auth"
    std::string bankName;
    std::string dateExpr;
    std::string inpan;  // target of a service trade: card repaid, phone topped up, card paid into
    std::string mchtCd;
    bool openQuash = false;   // the member system allows a void
    bool openQuery = false;   // ... a status query
    bool openRevoke = false;  // ... a refund
    std::string pan;
    std::string partno;
    std::string serviceCode;
    std::string sysTraceNum;  // retrieval reference number
    std::string termCd;
    std::string transDate;  // "yyyy-MM-dd"
    std::string transNo;    // trace number
    std::string transState;
    std::string transTime;
    std::string transType;  // Chinese type name
    bool isSeclect = false;  // the expanded row of the list; set by the screen only

    // The record of one row of the list's "rows"; missing keys leave their fields empty and
    // a flag is set only by the text "1".
    static TraceRecord fromRow(const platform::Json& row);

    // The amount read once as whole cents, rounded half up on the third decimal; nothing
    // when the text is no plain decimal amount.
    std::optional<int64_t> amountCents() const;
    // "12.50"; "0.00" when the amount cannot be read.
    std::string amountYuan() const;
    // What a refund may still take of the sale: the refundable amount when the row gives one
    // that reads and is not above the sale's amount, else the sale's amount.
    int64_t refundableCents() const;
    std::string refundableYuan() const;
    // The trace number as an integer (leading zeros dropped, digits past the ninth ignored);
    // 0 when it holds no digits.
    int traceNumber() const;
};

}  // namespace pos
