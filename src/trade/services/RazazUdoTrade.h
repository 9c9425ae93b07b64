#pragma once
// The card payment of a medical-laboratory bill (927): the sale's road with a stripe or chip
// card only; once the host approves, the order notice tells the laboratory, and only a notice
// answered "00" leads to the slip (with the order number) and the success. A notice that
// fails leaves a payment the host approved: the failure asks for its reversal.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/ConsumeTrade.h"
#include "trade/services/OrderNotifyTrade.h"
#include "trade/services/RadadOrderInfo.h"

namespace pos {

class RazazUdoTrade : public ConsumeTrade {
public:
    static constexpr int32_t kTradeType = 927;
    static constexpr const char* kTypeName = "拉扎检验消费";
    static constexpr const char* kCodeOrderFailed = "FF30";
    static constexpr const char* kInvoiceCodeType = "发票";

    static std::shared_ptr<RazazUdoTrade> make();

    std::shared_ptr<OrderNotifyTrade> ordernotify;
    RadadOrderInfo orderinfo;
    std::string codeType;
    std::string codeNum;
    std::string consumerName;
    std::string clientName;
    std::string hosName;

    // "i", the local time as yyyyMMddHHmm, hundredths and three digits of seconds, then the
    // host's "posp_trace".
    static std::string orderNumber(const std::string& pospTrace);
    // The sale slip with every label, whatever the reply lacks, and the order number after the
    // expiry date.
    static std::vector<KLC_PrintLineStu> slipLines(const platform::Json& reply, const platform::Json& request,
                                                   const std::optional<platform::Bytes>& signature,
                                                   const std::optional<std::string>& featureCode,
                                                   const std::optional<std::string>& orderNo);

    void waittingCard() override;
    void processTradeComplete() override;
    void processOrderNotifyWithCompleteBlock(PrintCompletion completion);
    void processTradeCompleteInnerSuccess() override;
    void processTradeFailed(const std::string& code) override;
    void printSaleSlipWithCompleteBlock(PrintCompletion completion) override;

protected:
    RazazUdoTrade();

private:
    void fillOrder();
    void releaseNotice();
    TradeResult answeredResult() const;
};

}  // namespace pos
