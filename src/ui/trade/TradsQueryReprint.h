#pragma once
// What the trade records start from a record besides void and refund: the host query of a
// service trade's final state (repayment, transfer, either phone top-up), and the duplicate
// slip of a card trade on the reader's printer.
#include <memory>
#include <string>
#include <variant>

#include "core/PrintInfo.h"
#include "trade/services/BaseQueryTrade.h"
#include "ui/trade/TraceRecord.h"

namespace pos {

class TradsQueryReprint {
public:
    static constexpr const char* kRepaymentType = "信用卡还款";
    static constexpr const char* kTransferType = "超级转账";
    static constexpr const char* kTopUpType = "话费充值";
    static constexpr const char* kTopUpCode = "0000000006";
    static constexpr const char* kTopUp2Code = "0000000011";
    static constexpr const char* kBadTopUpCodeText = "话费充值业务码错误!";
    static constexpr const char* kUnsupportedText = "暂不支持该业务查询!";

    // The query of the record's trade, with its old trace and date set (the host and the
    // callbacks are the caller's), or the alert text when the record cannot be queried.
    using Query = std::variant<std::shared_ptr<BaseQueryTrade>, std::string>;
    static Query queryFor(const TraceRecord& record);

    // The slip record of a duplicate: the record's fields of the same names.
    static PrintInfo printInfoFor(const TraceRecord& record);
    // "yyyy-MM-dd" gives "yyyyMMdd".
    static std::string dateWithoutDashes(const std::string& date);
};

}  // namespace pos
