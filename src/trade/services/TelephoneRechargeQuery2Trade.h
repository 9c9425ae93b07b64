#pragma once
// The second provider's top-up query (919, reported as 917): the provider's success codes
// read as "00".
#include <memory>

#include "trade/services/BaseQueryTrade.h"

namespace pos {

class TelephoneRechargeQuery2Trade : public BaseQueryTrade {
public:
    static constexpr int32_t kTradeType = 919;
    static constexpr int32_t kResultType = 917;
    static constexpr const char* kTypeName = "新兴手机充值查询";

    static std::shared_ptr<TelephoneRechargeQuery2Trade> make();

    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    [[nodiscard]] std::optional<bool> booked() const override;

protected:
    TelephoneRechargeQuery2Trade();
};

}  // namespace pos
