#pragma once
// The first provider's top-up query (917): the phone, amount and processing state read from
// the answer's "pay_msg".
#include <memory>
#include <string>

#include "trade/services/BaseQueryTrade.h"

namespace pos {

class TelephoneRechargeQueryTrade : public BaseQueryTrade {
public:
    static constexpr int32_t kTradeType = 917;
    static constexpr const char* kTypeName = "手机充值查询";

    static std::shared_ptr<TelephoneRechargeQueryTrade> make();

    // The description of an approved answer's "pay_msg"; the "FF24" text when it is too short.
    static std::string describePayMessage(const std::string& payMsg);

    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    [[nodiscard]] std::optional<bool> booked() const override;

protected:
    TelephoneRechargeQueryTrade();
    // The answer's record names the top-up asked about, as well as the query.
    AnswerMatch::Rule answerRule() const override { return namingWithRecord(); }
};

}  // namespace pos
