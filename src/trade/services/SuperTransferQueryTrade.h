#pragma once
// The transfer query (915): the outcome of a stored transfer, worded as the transfer's own
// answer ("FIELD57Data" or the code's text).
#include <memory>

#include "trade/services/BaseQueryTrade.h"

namespace pos {

class SuperTransferQueryTrade : public BaseQueryTrade {
public:
    static constexpr int32_t kTradeType = 915;
    static constexpr const char* kTypeName = "转账查询";

    static std::shared_ptr<SuperTransferQueryTrade> make();

    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    [[nodiscard]] std::optional<bool> booked() const override;

protected:
    SuperTransferQueryTrade();
};

}  // namespace pos
