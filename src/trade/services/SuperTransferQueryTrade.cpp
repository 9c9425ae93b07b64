/*
 * Asks the host about an earlier transfer and reduces the answer to booked, not booked or unknown.
 */
#include "trade/services/SuperTransferQueryTrade.h"

#include "trade/services/ServiceResult.h"

namespace pos {

std::shared_ptr<SuperTransferQueryTrade> SuperTransferQueryTrade::make() {
    return std::shared_ptr<SuperTransferQueryTrade>(new SuperTransferQueryTrade());
}

SuperTransferQueryTrade::SuperTransferQueryTrade() { tradeType = kTradeType; }

void SuperTransferQueryTrade::processTradeComplete() {
    TradeResult result = queryResult(kTypeName, kTradeType);
    ServiceResult::describeTransferAnswer(result, receiveJson);
    // Posted as a success even when the transfer was declined: the query was answered, and
    // booked() tells the transfer's outcome.
    postSuccess(result);
}

void SuperTransferQueryTrade::processTradeFailed(const std::string& code) {
    postQueryFailure(code, kTypeName, kTradeType);
}

std::optional<bool> SuperTransferQueryTrade::booked() const {
    const auto code = answerCode();
    // A refusal of the query itself proves nothing about the transfer, so the outcome stays
    // unknown.
    if (!code || queryRefusedItself(*code)) return std::nullopt;
    return ServiceResult::transferApproved(*code);
}

}  // namespace pos
