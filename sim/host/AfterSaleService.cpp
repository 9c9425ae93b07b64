#include "sim/host/AfterSaleService.h"

#include <algorithm>
#include <vector>

#include "sim/host/CardReply.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostFields.h"
#include "sim/host/OriginalMatch.h"
#include "sim/host/SaleService.h"
#include "sim/host/ServiceTradeService.h"

namespace sim {

using TradeState = HostJournal::TradeState;

platform::Json AfterSaleService::voidSale(const HostRequest& request, const Terminal& terminal) {
    return original(request, terminal, true, &AfterSaleService::voidCode);
}

platform::Json AfterSaleService::refund(const HostRequest& request, const Terminal& terminal) {
    return original(request, terminal, false, &AfterSaleService::refundCode);
}

platform::Json AfterSaleService::original(const HostRequest& request, const Terminal& terminal, bool pin,
                                          std::string (AfterSaleService::*decide)(HostJournal::Trade&,
                                                                                  HostJournal::Trade&)) {
    parts_.signatures.keep(request);
    std::lock_guard lock(parts_.booking);
    HostJournal::Trade trade = SaleService::tradeOf(request, terminal);
    CardCheck::Verdict verdict;
    std::optional<HostJournal::Trade> sale;
    std::string code;
    if (auto scripted = parts_.scripts.takeDecline(request.transType)) {
        code = *scripted;
    } else if (auto refusal = SaleService::refusedAhead(parts_.journal, trade); !refusal.empty()) {
        code = refusal;
    } else if (trade.amount <= 0) {
        code = HostCode::kWrongAmount;
    } else {
        verdict = CardCheck::check(request.fields, terminal, parts_.cards, {pin, trade.amount});
        code = verdict.code;
        if (verdict.approved()) {
            // A sale that cannot be read is not a sale that is not there.
            const auto named = namedSale(request, trade.card);
            if (!named.failed()) sale = *named;
            code = named.failed() ? HostCode::kSystemMalfunction
                   : sale         ? (this->*decide)(*sale, trade)
                                  : HostCode::kOriginalNotFound;
        }
    }
    trade.originalId = sale ? sale->id : 0;
    // A scripted "00" names no sale: it is answered, but moves nothing. The sale's new state
    // is booked with the credit.
    std::vector<HostJournal::Trade> changed;
    if (sale) changed.push_back(*sale);
    code = SaleService::book(parts_.journal, trade, code, sale ? -trade.amount : 0, changed);
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addTrade(fields, trade);
    CardReply::addCard(fields, verdict.card);
    CardReply::addIssuerData(fields, request, verdict, code, parts_.scripts.issuerScripts());
    return fields;
}

// The sale is found by its trace and reference number together: a refund may name a sale of an
// earlier batch, and carries no batch of it; the reference number was given to that one trade.
JournalRead<std::optional<HostJournal::Trade>> AfterSaleService::namedSale(const HostRequest& request,
                                                                           const std::string& card) const {
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    if (!oldTrace) return std::optional<HostJournal::Trade>();
    auto read = parts_.journal.lookUpTrade(request.serial, SaleService::kConsume, *oldTrace,
                                           HostFields::text(request.fields, "OldRetriRefNum"));
    if (read.failed() || !read->has_value()) return read;
    const HostJournal::Trade& sale = **read;
    const bool named = sale.state != TradeState::Declined && sale.card == card;
    return named ? read : JournalRead<std::optional<HostJournal::Trade>>(std::nullopt);
}

// A void takes back the whole of an untouched sale of the same batch.
std::string AfterSaleService::voidCode(HostJournal::Trade& sale, HostJournal::Trade& trade) {
    if (sale.batch != trade.batch) return HostCode::kOriginalNotFound;
    if (sale.state != TradeState::Approved || sale.refunded > 0) return HostCode::kInvalidTrade;
    if (sale.amount != trade.amount) return HostCode::kWrongAmount;
    sale.state = TradeState::Voided;
    return HostCode::kApproved;
}

// Refunds give back at most what is left of the sale, in as many parts as asked.
std::string AfterSaleService::refundCode(HostJournal::Trade& sale, HostJournal::Trade& trade) {
    if (sale.state != TradeState::Approved && sale.state != TradeState::Refunded) return HostCode::kInvalidTrade;
    if (trade.amount > sale.amount - sale.refunded) return HostCode::kExceedsOriginal;
    sale.refunded += trade.amount;
    sale.state = TradeState::Refunded;
    return HostCode::kApproved;
}

platform::Json AfterSaleService::reversal(const HostRequest& request, const Terminal& terminal) {
    std::lock_guard lock(parts_.booking);
    auto scripted = parts_.scripts.takeDecline(kReversal);
    const std::string code = scripted ? *scripted : reversalCode(request, terminal);
    return CardReply::fields(request, terminal, code);
}

// The trade a reversal names is the terminal's by "old_trace" (0 names none) in the batch
// "lBatchNo" (else the terminal's): the phone sends the batch it kept of the trade, or else the
// one it is in, which is the trade's unless a sign-in opened a new one in between (a reversal
// that names another batch finds nothing there). A trade under that trace that
// is not the reversal's original (OriginalMatch) is left as it is: the original never booked,
// and should it come, its trace is taken.
std::string AfterSaleService::reversalCode(const HostRequest& request, const Terminal& terminal) {
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    if (!oldTrace || *oldTrace <= 0) return HostCode::kOriginalNotFound;
    const std::string batch = SaleService::batchOf(request, terminal);
    auto lookup = parts_.journal.lookUpTrade(request.serial, batch, *oldTrace);
    // A journal that cannot tell whether the trade is there must not say it is not.
    if (lookup.failed()) return HostCode::kSystemMalfunction;
    const bool answered96 = lookup->has_value() && (*lookup)->returnCode == HostCode::kSystemMalfunction;
    if (lookup->has_value() && !answered96) {
        const auto named = OriginalMatch::names(parts_.journal, request, **lookup);
        if (named.failed()) return HostCode::kSystemMalfunction;
        return *named ? undo(**lookup, request.messageId) : HostCode::kOriginalNotFound;
    }
    // A trade not seen yet may still be on its way (held by a slow network past the terminal's
    // wait), and one answered "96" may be sent again: it is remembered, and refused should it
    // come. A reversal that cannot be remembered is answered so that the terminal keeps it owed
    // and sends it again. One answered "96" moved nothing, so nothing is left to undo.
    if (!parts_.journal.noteReversalAhead(request.serial, batch, *oldTrace, request.messageId))
        return HostCode::kSystemMalfunction;
    // The "96" trade is its original when the note (the first one kept) names it.
    const bool original96 =
        answered96 && OriginalMatch::reversedAhead(parts_.journal, **lookup) == HostJournal::Ahead::Yes;
    return original96 ? HostCode::kApproved : HostCode::kOriginalNotFound;
}

// Undoes exactly the money the trade booked (its own movements, none when it booked none) and
// what it changed: a void's sale is approved again, a refund's sale gets the amount back as
// refundable, a service payment's ledger row is failed and the order it paid unpaid again. A
// trade already reversed, or one that was declined, has nothing left to undo: the reversal is
// approved and changes nothing. A sale voided or refunded since cannot be reversed.
std::string AfterSaleService::undo(HostJournal::Trade& target, int64_t messageId) {
    if (target.state == TradeState::Reversed || target.state == TradeState::Declined) return HostCode::kApproved;
    if (target.state != TradeState::Approved) return HostCode::kInvalidTrade;
    std::vector<HostJournal::Trade> changed;
    if (target.transType == kVoid || target.transType == kRefund) {
        // A sale that cannot be read is not a sale that is not there: the reversal is answered
        // so that it is sent again, never so that the void's or refund's money stands.
        auto read = parts_.journal.trade(target.originalId);
        if (read.failed()) return HostCode::kSystemMalfunction;
        if (!read->has_value()) return HostCode::kInvalidTrade;
        HostJournal::Trade* original = &**read;
        if (target.transType == kVoid) {
            original->state = TradeState::Approved;
        } else {
            original->refunded = std::max<int64_t>(0, original->refunded - target.amount);
            if (original->state == TradeState::Refunded && original->refunded == 0)
                original->state = TradeState::Approved;
        }
        changed.push_back(*original);
    } else if (target.transType != SaleService::kConsume && target.transType != SaleService::kOfflineRecord &&
               !ServiceTradeService::reversible(target.transType)) {
        return HostCode::kInvalidTrade;
    }
    std::vector<HostJournal::ServiceRow> services;
    // A paid order must not stay linked to a payment given back.
    auto serviceRead = parts_.journal.serviceRowOf(target.id);
    if (serviceRead.failed()) return HostCode::kSystemMalfunction;
    if (auto& service = *serviceRead) {
        service->status = ServiceLedger::kStatusFailed;
        service->order.clear();
        services.push_back(*service);
    }
    // Undoing without knowing what was booked would mark the trade reversed and give nothing back.
    const auto booked = parts_.journal.movementsOfMessage(target.messageId);
    if (booked.failed()) return HostCode::kSystemMalfunction;
    std::vector<HostJournal::Movement> movements;
    for (const auto& movement : *booked)
        movements.push_back({0, messageId, movement.card, -movement.amount, kReversal});
    target.state = TradeState::Reversed;
    changed.push_back(target);
    return parts_.journal.book(movements, changed, services) ? HostCode::kApproved : HostCode::kSystemMalfunction;
}

}  // namespace sim
