#pragma once
// Credit-card repayment (911): a stripe card pays the bill of the credit card named by
// `creditPan` (sent as "account2"). Before it runs, the form may read the credit card's number
// through the reader. No slip, never a reversal: an unknown outcome is settled by the
// repayment query.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"
#include "trade/services/RequestCreditCardNO.h"
#include "trade/services/ServiceSettlement.h"

namespace pos {

class RepaymentTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 911;
    static constexpr const char* kTypeName = "信用卡还款";

    static std::shared_ptr<RepaymentTrade> make();

    std::optional<std::string> businessCode;
    std::optional<std::string> creditPan;
    std::weak_ptr<RequestCreditCardNO> requestCreditCardNODelegate;
    // The query trades that settle this service when its answer is lost; the real ones when empty.
    ServiceSettlement::QueryFactory settlementQueries;

    // Reads the credit card's number for the form; touches neither the trade's card nor its request.
    void requestCreditCard();
    void doRequestCreditCard();

    // Only a stripe card pays: the wait asks for a swipe, and a chip or contactless card fails
    // with "FF18" before any PIN.
    void waittingCard() override;
    void processReceiptSMS(const std::optional<std::string>& telephone) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    RepaymentTrade();
};

}  // namespace pos
