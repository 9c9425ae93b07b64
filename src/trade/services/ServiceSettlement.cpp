#include "trade/services/ServiceSettlement.h"

#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/PublicTransferTrade.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/RepaymentTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneRechargeTrade.h"

namespace pos {

namespace {

// A service and how its outcome is asked for: its query, the business code the query goes
// with (none: the query's own), the words of an outcome not known, and the code by which the
// query says it found no such service.
struct SettledKind {
    int32_t serviceType;
    const char* typeName;
    int32_t queryType;
    const char* queryBusinessCode;
    const char* unknownText;
    const char* notFoundCode;
};

constexpr const char* kTransferQueryCode = "0000000008";
constexpr const char* kRepaymentQueryCode = "0000000005";
constexpr const char* kTransferNotFound = "25";
constexpr const char* kRepaymentNotFound = "E6";
constexpr const char* kTopUpNotFound = "E6";
constexpr const char* kSecondTopUpNotFound = "GK";

const SettledKind kSettledKinds[] = {
    {PrivateTransferTrade::kTradeType, PrivateTransferTrade::kTypeName, SuperTransferQueryTrade::kTradeType,
     kTransferQueryCode, ServiceSettlement::kTransferUnknown, kTransferNotFound},
    {PublicTransferTrade::kTradeType, PublicTransferTrade::kTypeName, SuperTransferQueryTrade::kTradeType,
     kTransferQueryCode, ServiceSettlement::kTransferUnknown, kTransferNotFound},
    {RepaymentTrade::kTradeType, RepaymentTrade::kTypeName, RepaymentQueryTrade::kTradeType, kRepaymentQueryCode,
     ServiceSettlement::kRepaymentUnknown, kRepaymentNotFound},
    {TelephoneRechargeTrade::kTradeType, TelephoneRechargeTrade::kTypeName, TelephoneRechargeQueryTrade::kTradeType,
     nullptr, ServiceSettlement::kTopUpUnknown, kTopUpNotFound},
    {TelephoneRecharge2Trade::kTradeType, TelephoneRechargeTrade::kTypeName, TelephoneRechargeQuery2Trade::kTradeType,
     nullptr, ServiceSettlement::kTopUpUnknown, kSecondTopUpNotFound},
};

const SettledKind* settledKind(int32_t serviceType) {
    for (const auto& kind : kSettledKinds) {
        if (kind.serviceType == serviceType) return &kind;
    }
    return nullptr;
}

std::shared_ptr<BaseQueryTrade> madeQuery(int32_t queryType) {
    switch (queryType) {
        case SuperTransferQueryTrade::kTradeType: return SuperTransferQueryTrade::make();
        case RepaymentQueryTrade::kTradeType: return RepaymentQueryTrade::make();
        case TelephoneRechargeQueryTrade::kTradeType: return TelephoneRechargeQueryTrade::make();
        case TelephoneRechargeQuery2Trade::kTradeType: return TelephoneRechargeQuery2Trade::make();
        default: return nullptr;
    }
}

std::shared_ptr<BaseQueryTrade> queryOf(const ServiceSettlement::QueryFactory& queries, int32_t queryType) {
    return queries ? queries(queryType) : madeQuery(queryType);
}

std::string terminalOf(const AbstractTrade& trade) { return TradeFields::text(trade.sendJson, "psam_no").value_or(""); }

// The entry of the service whose request is in the trade; none when it names no trace.
std::optional<UnsettledServices::Entry> entryOf(const AbstractTrade& trade) {
    const auto trace = TradeFields::trace(trade.sendJson, "trace");
    if (!trace) return std::nullopt;
    return UnsettledServices::Entry{terminalOf(trade), *trace,
                                    TradeFields::text(trade.sendJson, "pos_date").value_or(""), trade.tradeType,
                                    TradeFields::text(trade.sendJson, "lBatchNo").value_or("")};
}

void forgetService(const AbstractTrade& trade) {
    const auto entry = entryOf(trade);
    if (entry) (void)UnsettledServices::forget(entry->terminal, entry->trace);
}

// The request left and nothing the host answered was accepted.
bool answerLost(const AbstractTrade& trade) {
    return trade.requestSent() && !TradeFields::text(trade.receiveJson, "return_code");
}

// What an answered query proves of the service. A query of a service kept without its batch
// (by a release that did not keep it) names the batch the phone is in now; the host may have
// moved to a new one since, so its "not found" does not show the service unbooked.
std::optional<bool> provenBooked(const UnsettledServices::Entry& entry, const SettledKind& kind,
                                 const BaseQueryTrade& query) {
    const auto booked = query.booked();
    if (booked == false && entry.batch.empty() &&
        TradeFields::text(query.receiveJson, "return_code") == kind.notFoundCode)
        return std::nullopt;
    return booked;
}

}  // namespace

bool ServiceSettlement::keepBeforeSend(const AbstractTrade& trade) {
    const auto entry = entryOf(trade);
    if (!entry || !settledKind(entry->tradeType)) return false;
    return UnsettledServices::keep(*entry);
}

void ServiceSettlement::answered(const AbstractTrade& trade) { forgetService(trade); }

void ServiceSettlement::reportFailure(const std::shared_ptr<AbstractTrade>& trade, const TradeResult& failed,
                                      QueryFactory queries, Report report) {
    const auto entry = entryOf(*trade);
    if (!entry || !answerLost(*trade) || !settledKind(entry->tradeType)) {
        forgetService(*trade);
        report(failed, false);
        return;
    }
    AbstractTrade::log().log("the answer of trade %d is lost: its query settles it", trade->tradeType);
    settle(*entry, *trade, queries, [trade, failed, report = std::move(report)](const Outcome& outcome) {
        TradeResult result = settledResult(failed, outcome);
        if (outcome.booked == true) {
            result.pan = trade->pan;
            result.amount = trade->amount;
        }
        report(result, outcome.booked == true);
    });
}

void ServiceSettlement::settle(const UnsettledServices::Entry& entry, const AbstractTrade& like,
                               const QueryFactory& queries, Settled settled) {
    const SettledKind* kind = settledKind(entry.tradeType);
    auto query = kind ? queryOf(queries, kind->queryType) : nullptr;
    if (!query) {
        platform::DispatchQueue::main()->async([settled] { settled(Outcome{}); });
        return;
    }
    query->oldTrace = entry.trace;
    query->oldDate = entry.date;
    query->oldBatch = entry.batch;
    if (kind->queryBusinessCode) query->businessCode = kind->queryBusinessCode;
    query->ip = like.ip;
    query->port = like.port;
    query->certificate = like.certificate;
    query->deviceInfo = like.deviceInfo;
    query->onTradeProgress = like.onTradeProgress;
    // The query reports on the main queue; the callbacks hold it until then.
    auto holder = std::make_shared<std::shared_ptr<BaseQueryTrade>>(query);
    query->onTradeSuccess = [holder, entry, kind, settled](const TradeResult& result) {
        const auto booked = provenBooked(entry, *kind, **holder);
        holder->reset();
        // Settled either way (booked or not): only an outcome the host cannot tell stays kept,
        // behind the others of its reader.
        if (booked.has_value()) {
            (void)UnsettledServices::forget(entry.terminal, entry.trace);
        } else {
            (void)UnsettledServices::sendToBack(entry.terminal, entry.trace);
        }
        settled({booked, result});
    };
    query->onTradeFailed = [holder, entry, settled](const TradeResult& result) {
        holder->reset();
        (void)UnsettledServices::sendToBack(entry.terminal, entry.trace);
        settled({std::nullopt, result});
    };
    query->start();
}

std::string ServiceSettlement::outcomeWords(int32_t serviceType, const Outcome& outcome) {
    if (outcome.booked) return outcome.query.resultDescription.value_or("");
    const SettledKind* kind = settledKind(serviceType);
    return kind ? kind->unknownText : "";
}

// The service keeps its own name, type and trace; what the query answered gives its code and
// words. A failure the query does not settle keeps the code of what was lost.
TradeResult ServiceSettlement::settledResult(TradeResult failed, const Outcome& outcome) {
    failed.resultDescription = outcomeWords(failed.transactionType, outcome);
    failed.outcomeUnknown = !outcome.booked.has_value();
    if (outcome.booked == true) {
        failed.transactionResult = 0;
        failed.returnCode = "00";
    } else if (outcome.booked == false && outcome.query.returnCode && *outcome.query.returnCode != "00") {
        failed.returnCode = outcome.query.returnCode;
    }
    return failed;
}

void ServiceSettlement::settleAfterSignIn(const std::shared_ptr<AbstractTrade>& signIn, QueryFactory queries) {
    std::weak_ptr<AbstractTrade> weak = signIn;
    signIn->onTradeSuccess = [weak, queries = std::move(queries),
                              inner = std::move(signIn->onTradeSuccess)](const TradeResult& result) {
        const auto owner = weak.lock();
        std::vector<UnsettledServices::Entry> kept;
        size_t left = 0;
        if (owner && result.returnCode == CheckInTrade::kSignedIn) {
            const auto read = UnsettledServices::read(terminalOf(*owner)).value_or(UnsettledServices::Read{});
            for (const auto& entry : read.entries) {
                if (entry.terminal != terminalOf(*owner)) continue;
                if (kept.size() < kSettledPerSignIn) {
                    kept.push_back(entry);
                } else {
                    ++left;
                }
            }
            left += read.pastBound;
        }
        if (kept.empty() && left == 0) {
            if (inner) inner(result);
            return;
        }
        settleEach(owner, queries, std::move(kept), result, [inner, left](const TradeResult& told) {
            TradeResult all = told;
            if (left > 0) all.resultDescription = all.resultDescription.value_or("") + leftWords(left);
            if (inner) inner(all);
        });
    };
}

std::string ServiceSettlement::leftWords(size_t left) {
    return std::string("\n另有") + std::to_string(left) + kLeftUnsettled;
}

// One kept service after the other; each one's outcome is a line of the sign-in's words.
void ServiceSettlement::settleEach(const std::shared_ptr<AbstractTrade>& signIn, QueryFactory queries,
                                   std::vector<UnsettledServices::Entry> left, TradeResult told,
                                   std::function<void(const TradeResult&)> done) {
    if (left.empty()) {
        done(told);
        return;
    }
    const UnsettledServices::Entry entry = left.front();
    left.erase(left.begin());
    if (!settledKind(entry.tradeType)) {
        // No query asks for it, and no service of this app is kept so: it was never one of its
        // requests. It goes, said once.
        (void)UnsettledServices::forget(entry.terminal, entry.trace);
        told.resultDescription = told.resultDescription.value_or("") + "\n流水号:" + std::to_string(entry.trace) +
                                 kUnknownKindDropped;
        settleEach(signIn, std::move(queries), std::move(left), std::move(told), std::move(done));
        return;
    }
    AbstractTrade::log().log("settling service %d of trace %d", entry.tradeType, entry.trace);
    settle(entry, *signIn, queries, [signIn, queries, entry, left, told, done](const Outcome& outcome) mutable {
        const SettledKind* kind = settledKind(entry.tradeType);
        told.resultDescription = told.resultDescription.value_or("") + "\n" + (kind ? kind->typeName : "") +
                                 " 流水号:" + std::to_string(entry.trace) + " " +
                                 outcomeWords(entry.tradeType, outcome);
        if (!outcome.booked.has_value()) told.outcomeUnknown = true;
        settleEach(signIn, std::move(queries), std::move(left), std::move(told), std::move(done));
    });
}

}  // namespace pos
