#pragma once
// Settles a service trade (transfer, repayment, top-up) whose outcome the terminal does not know
// by the service's own status query: right after its request left and no whole answer came back,
// and after the next start's sign-in for one the app died waiting for. The host is never asked
// to undo a service, and no failure it may not have had is shown: what the query answers is
// reported as the service's success or failure, and when the query gets no answer either the
// operator is told the outcome is unknown, where to look it up, and not to trade again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TradeResult.h"
#include "trade/services/UnsettledServices.h"

namespace pos {

class AbstractTrade;
class BaseQueryTrade;

class ServiceSettlement {
public:
    static constexpr const char* kTransferUnknown = "交易结果未知,请在转账记录中查询交易结果,勿重复交易";
    static constexpr const char* kRepaymentUnknown = "交易结果未知,请在交易记录中查询还款结果,勿重复交易";
    static constexpr const char* kTopUpUnknown = "交易结果未知,请在交易记录中查询充值结果,勿重复交易";
    // After the count of kept services a sign-in did not ask for.
    static constexpr const char* kLeftUnsettled = "笔交易结果未知,下次签到时查询";
    // After the trace of a kept service no query asks for.
    static constexpr const char* kUnknownKindDropped = " 交易类型无法查询,记录已删除";
    // How many kept services one sign-in asks for: the rest wait for the next.
    static constexpr size_t kSettledPerSignIn = 10;

    // The query trade of a query type (915, 912, 917, 919) that settles a service; one that makes
    // none leaves the outcome unknown. An empty factory stands for the real query trades; a
    // test gives one that runs them without the member system.
    using QueryFactory = std::function<std::shared_ptr<BaseQueryTrade>(int32_t queryType)>;
    // What a service trade reports: its result, and whether as a success.
    using Report = std::function<void(const TradeResult& result, bool succeeded)>;

    // Keeps the service of the request in `trade.sendJson` (its reader, trace, date and type)
    // unsettled; false when it cannot be kept, and then the request must not leave.
    [[nodiscard]] static bool keepBeforeSend(const AbstractTrade& trade);
    // The host's whole answer came: the service is settled by it.
    static void answered(const AbstractTrade& trade);
    // A service trade's failure. When its request left and no whole answer came, the service's
    // query (made by `queries`) runs first and `report` gets what it settles; otherwise `report`
    // gets `failed` at once. `report` runs once, on the main queue.
    static void reportFailure(const std::shared_ptr<AbstractTrade>& trade, const TradeResult& failed,
                              QueryFactory queries, Report report);
    // Once the sign-in succeeds, and before it reports, the services kept unsettled on its
    // reader are settled one after the other by the queries `queries` makes; each one's outcome
    // is added to the sign-in's description, at most kSettledPerSignIn of them, and how many are
    // left after them. Called before the sign-in starts.
    static void settleAfterSignIn(const std::shared_ptr<AbstractTrade>& signIn, QueryFactory queries = {});

private:
    struct Outcome {
        std::optional<bool> booked;  // none: not known
        TradeResult query;
    };
    using Settled = std::function<void(const Outcome&)>;

    // Runs the service's query with the host and reader of `like`; a definite answer lets the
    // kept service go. `settled` runs once, on the main queue.
    static void settle(const UnsettledServices::Entry& entry, const AbstractTrade& like, const QueryFactory& queries,
                       Settled settled);
    // What the operator reads of the outcome: the query's words, or those of an unknown outcome.
    static std::string outcomeWords(int32_t serviceType, const Outcome& outcome);
    // The service's own result of what its query settled.
    static TradeResult settledResult(TradeResult failed, const Outcome& outcome);
    static std::string leftWords(size_t left);
    static void settleEach(const std::shared_ptr<AbstractTrade>& signIn, QueryFactory queries,
                           std::vector<UnsettledServices::Entry> left, TradeResult told,
                           std::function<void(const TradeResult&)> done);
};

}  // namespace pos
