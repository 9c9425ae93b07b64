#pragma once
// The order notice (926): tells the host that a laboratory order was paid. No card and no
// reader steps but the MACs; the request is UTF-8 and carries the order as a nested object
// signed with an MD5 over its spaced-out compact text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"
#include "trade/services/RadadOrderInfo.h"

namespace pos {

class OrderNotifyTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 926;
    static constexpr const char* kTypeName = "订单通知";

    static std::shared_ptr<OrderNotifyTrade> make();

    RadadOrderInfo orderinfo;
    std::string businessCode = "3400000011";
    std::optional<std::string> hardSN;
    platform::Json source = platform::Json::object();
    // The payment's own trace number, sent as "old_trace".
    int64_t paymentTrace = 0;

    // The text that is signed and sent: every "{", ":", ",", "}" spaced out.
    static std::string spaced(const std::string& json);
    // The order object of the request: {"sign_code": MD5 hex of the spaced json_data, "json_data": ...}.
    static platform::Json signedOrder(const RadadOrderInfo& order);

    void start() override;
    [[nodiscard]] bool prepareData();
    void processCalcToServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    OrderNotifyTrade();
};

}  // namespace pos
