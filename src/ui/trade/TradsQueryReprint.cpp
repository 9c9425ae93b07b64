/*
 * Turns a listed record into the input of a follow-up trade: a host query chosen by the record's
 * type text, or a print record copied field by field. Both are plain conversions that start
 * nothing; launching is left to the caller.
 */
#include "ui/trade/TradsQueryReprint.h"

#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"

namespace pos {

namespace {

constexpr const char* kRepaymentQueryCode = "0000000005";
constexpr const char* kTransferQueryCode = "0000000008";

}  // namespace

std::string TradsQueryReprint::dateWithoutDashes(const std::string& date) {
    std::string digits;
    for (char c : date) {
        if (c != '-') digits += c;
    }
    return digits;
}

// The result holds either a trade or an alert text, so the caller must test which before using it.
// A top-up is chosen by its service code too: 0000000011 gives a TelephoneRechargeQuery2Trade, an
// unlisted code gives the bad-code text. Only the repayment and transfer branches set a business
// code here.
TradsQueryReprint::Query TradsQueryReprint::queryFor(const TraceRecord& record) {
    std::shared_ptr<BaseQueryTrade> trade;
    if (record.transType == kRepaymentType) {
        trade = RepaymentQueryTrade::make();
        trade->businessCode = kRepaymentQueryCode;
    } else if (record.transType == kTransferType) {
        trade = SuperTransferQueryTrade::make();
        trade->businessCode = kTransferQueryCode;
    } else if (record.transType == kTopUpType) {
        if (record.serviceCode == kTopUpCode) {
            trade = TelephoneRechargeQueryTrade::make();
        } else if (record.serviceCode == kTopUp2Code) {
            trade = TelephoneRechargeQuery2Trade::make();
        } else {
            return std::string(kBadTopUpCodeText);
        }
    } else {
        return std::string(kUnsupportedText);
    }
    // Both refusals have returned by now, so trade is set. A record dated 2014-05-06 gets the old
    // date 20140506.
    trade->oldTrace = record.traceNumber();
    trade->oldDate = dateWithoutDashes(record.transDate);
    return trade;
}

PrintInfo TradsQueryReprint::printInfoFor(const TraceRecord& record) {
    PrintInfo info;
    info.acqInsIdCd = record.acqInsIdCd;
    info.amount = record.amount;
    info.authno = record.authno;
    info.bankName = record.bankName;
    info.dateExpr = record.dateExpr;
    info.inpan = record.inpan;
    info.mchtCd = record.mchtCd;
    info.pan = record.pan;
    info.partno = record.partno;
    info.sysTraceNum = record.sysTraceNum;
    info.termCd = record.termCd;
    info.transDate = record.transDate;
    info.transNo = record.transNo;
    info.transTime = record.transTime;
    info.transType = record.transType;
    return info;
}

}  // namespace pos
