#pragma once
// The repayment query (912): the state of an earlier repayment, read from the fixed positions
// of the answer's "pay_msg".
#include <memory>
#include <string>

#include "trade/services/BaseQueryTrade.h"

namespace pos {

class RepaymentQueryTrade : public BaseQueryTrade {
public:
    static constexpr int32_t kTradeType = 912;
    static constexpr const char* kTypeName = "信用卡还款查询";

    static std::shared_ptr<RepaymentQueryTrade> make();

    // The description of an approved answer's "pay_msg"; a readable failure text when it is
    // shorter than its fields.
    static std::string describePayMessage(const std::string& payMsg);

    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    [[nodiscard]] std::optional<bool> booked() const override;

protected:
    RepaymentQueryTrade();
    // The answer's record names the repayment asked about, as well as the query.
    AnswerMatch::Rule answerRule() const override { return namingWithRecord(); }
};

}  // namespace pos
