#pragma once
// The phone-number check before a second-provider top-up (924): no card; the host says
// whether the number can be topped up and which operator serves it.
#include <memory>
#include <optional>
#include <string>

#include "trade/services/BaseQueryTrade.h"

namespace pos {

class TelephoneVerifyTrade : public BaseQueryTrade {
public:
    static constexpr int32_t kTradeType = 924;
    static constexpr const char* kTypeName = "检验手机号";

    static std::shared_ptr<TelephoneVerifyTrade> make();

    std::optional<std::string> telephone;

    // The operator named by the second field of "pay_msg"; none for an unknown one, and a
    // readable failure text when the text has no separator.
    static std::optional<std::string> describePayMessage(const std::string& payMsg);

    [[nodiscard]] bool prepareData() override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    TelephoneVerifyTrade();
};

}  // namespace pos
