#pragma once
// The payment host's service trades: transfers (914 card to card, 923 card to account),
// credit-card repayment (911) and the queries that read their outcome back (915, 912, and
// 917 / 919 for top-ups). Paid services are checked like a sale (card, track, PIN, chip
// amount, balance), booked with their movements in the journal and kept in the service
// ledger; a query finds the ledger's row by terminal, batch, trace and date. A query that finds
// nothing by a trace its terminal has used is remembered, and the trade it named is refused
// should it come later. A ledger or balance the journal cannot read is answered "96".
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Json.h"
#include "sim/host/CardCheck.h"
#include "sim/host/HostParts.h"
#include "sim/host/HostRequest.h"
#include "sim/host/ServiceLedger.h"

namespace sim {

class ServiceTradeService {
public:
    using Json = platform::Json;
    static constexpr int kRepayment = 911;
    static constexpr int kRepaymentQuery = 912;
    static constexpr int kTransfer = 914;
    static constexpr int kTransferQuery = 915;
    static constexpr int kRecharge = 916;
    static constexpr int kRecharge2 = 918;
    static constexpr int kPhoneCheck = 924;
    static constexpr int kOrderNotice = 926;
    static constexpr int kLaboratory = 927;
    static constexpr int kTaxiMeter = 929;
    static constexpr int kTaxiFixed = 934;
    static constexpr int kRechargeQuery = 917;
    static constexpr int kRecharge2Query = 919;
    static constexpr int kPublicTransfer = 923;
    // Repayment's own answers.
    static constexpr const char* kRepaymentNoFunds = "H1";
    static constexpr const char* kRepaymentBadAccount = "E3";
    static constexpr const char* kQueryNotFound = "E6";
    static constexpr const char* kRecharge2NotFound = "GK";

    explicit ServiceTradeService(HostParts parts) : parts_(parts), ledger_(parts.journal) {}

    bool handles(int transType) const;
    // The paid services a reversal may undo, as it undoes a sale.
    static bool reversible(int transType);
    // The reply fields; the caller has checked the MAC.
    Json answer(const HostRequest& request, const Terminal& terminal);

    ServiceLedger& ledger() { return ledger_; }
    // The next reply to a message of that type carries this "FIELD57Data" (any text, even
    // empty); without it a declined transfer carries none.
    void setNextField57(int transType, const std::string& text);

    // The order notice's signature over "json_data" as it arrived: the MD5 (lower-case hex)
    // of it written compact with the JSON's own "{", ":", ",", "}" spaced out (its values
    // arrive spaced already).
    static std::string orderSignature(const Json& sentData);

    // The fixed-position "pay_msg" texts the queries answer with.
    static std::string repaymentPayMessage(const ServiceLedger::Row& row);
    static std::string rechargePayMessage(const ServiceLedger::Row& row);

private:
    struct Paid {
        const char* noFunds;        // code for an amount above the balance
        std::string payee;          // credited with the amount ("" credits nobody)
        std::string creditCard;     // the credit card repaid: credited when there is no payee
        std::string telephone;
        bool needsPayee = false;
        bool needsAdditionalAmount = false;  // a taxi fare's "addi_amount", sent with it, not debited
        bool needsBusinessCode = false;
    };

    Json paid(const HostRequest& request, const Terminal& terminal, const Paid& rules);
    std::optional<Json> refusedAfterQuery(const HostRequest& request, const Terminal& terminal);
    std::string notFound(const HostRequest& request, const Terminal& terminal, const std::string& notFoundCode);
    std::string paidCode(const HostRequest& request, const Terminal& terminal, const Paid& rules,
                         CardCheck::Verdict& verdict);
    Json taxi(const HostRequest& request, const Terminal& terminal);
    Json orderNotice(const HostRequest& request, const Terminal& terminal);
    std::string orderCode(const HostRequest& request, const Terminal& terminal,
                          std::optional<ServiceLedger::Row>& payment) const;
    static void spoilOrder(Json& fields, OrderFault fault);
    Json phoneCheck(const HostRequest& request, const Terminal& terminal);
    Json transferQuery(const HostRequest& request, const Terminal& terminal);
    Json repaymentQuery(const HostRequest& request, const Terminal& terminal);
    Json rechargeQuery(const HostRequest& request, const Terminal& terminal, const std::set<int>& types);
    JournalRead<std::optional<ServiceLedger::Row>> original(const HostRequest& request, const Terminal& terminal,
                                                            const std::set<int>& types) const;
    static bool usedBefore(int64_t trace, int64_t own);
    void addField57(Json& fields, int transType);

    HostParts parts_;
    ServiceLedger ledger_;
    std::mutex mutex_;
    std::map<int, std::string> field57_;
};

}  // namespace sim
