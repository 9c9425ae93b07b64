#pragma once
// Phone top-up through the first provider (916): the sale's road with a swiped card only and
// the phone number in the request; the result names the card, the phone and the amount. No
// slip, never a reversal: the top-up query settles an unknown outcome.
#include <memory>
#include <optional>
#include <string>

#include "core/ServerCode.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/services/ServiceSettlement.h"

namespace pos {

class TelephoneRechargeTrade : public ConsumeTrade {
public:
    static constexpr int32_t kTradeType = 916;
    static constexpr const char* kTypeName = "话费充值";
    static constexpr const char* kBusinessCode = "0000000006";

    static std::shared_ptr<TelephoneRechargeTrade> make();

    std::optional<std::string> telephoneNO;
    // The query trades that settle this service when its answer is lost; the real ones when empty.
    ServiceSettlement::QueryFactory settlementQueries;

    // The wait asks for a swiped card only: a chip or contactless card fails with "FF18"
    // before any PIN.
    void waittingCard() override;
    void processReceiptSMS(const std::optional<std::string>& telephone) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    TelephoneRechargeTrade();
    virtual const ServerCode& codeTable() const;
    // A top-up delivered is not taken back: no reversal is kept while its answer is awaited,
    // so a kill then leaves nothing for the next start to send.
    bool owesReversalOnceSent() const override { return false; }
};

}  // namespace pos
