#include "sim/host/ServiceTradeService.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/foundation/MD5.h"
#include "sim/host/CardReply.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/host/SaleService.h"

namespace sim {

namespace {

bool serviceApproved(const std::string& code) { return code == "00" || code == "o0" || code == "O0"; }

std::string padRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text.substr(0, width);
}

std::string centsText(int64_t cents) {
    char text[24];
    std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(cents));
    return text;
}

// The 64 characters before the status: the terminal's date and the trace, then zeros.
std::string payMessageHead(const ServiceLedger::Row& row) {
    char trace[16];
    std::snprintf(trace, sizeof trace, "%06lld", static_cast<long long>(row.trace));
    std::string head = padRight(row.date, 8) + trace;
    head.append(64 - head.size(), '0');
    return head;
}

}  // namespace

bool ServiceTradeService::handles(int transType) const {
    switch (transType) {
        case kRepayment:
        case kRepaymentQuery:
        case kTransfer:
        case kTransferQuery:
        case kRechargeQuery:
        case kRecharge2Query:
        case kRecharge:
        case kRecharge2:
        case kPhoneCheck:
        case kTaxiMeter:
        case kTaxiFixed:
        case kOrderNotice:
        case kLaboratory:
        case kPublicTransfer: return true;
        default: return false;
    }
}

platform::Json ServiceTradeService::answer(const HostRequest& request, const Terminal& terminal) {
    const std::string account2 = HostFields::text(request.fields, "account2");
    switch (request.transType) {
        case kTransfer: return paid(request, terminal, {HostCode::kInsufficientFunds, account2, "", "", true});
        case kPublicTransfer: {
            const std::string account = "account:" + HostFields::text(request.fields, "order_number");
            return paid(request, terminal, {HostCode::kInsufficientFunds, account, "", ""});
        }
        case kRepayment: return paid(request, terminal, {kRepaymentNoFunds, "", account2, "", true});
        case kRecharge:
        case kRecharge2: {
            const std::string phone = HostFields::text(request.fields, "telephone");
            return paid(request, terminal, {HostCode::kInsufficientFunds, "", "", phone});
        }
        case kPhoneCheck: return phoneCheck(request, terminal);
        case kTaxiMeter:
        case kTaxiFixed: return taxi(request, terminal);
        case kLaboratory: {
            Paid rules{HostCode::kInsufficientFunds, "", "", ""};
            rules.needsBusinessCode = true;
            return paid(request, terminal, rules);
        }
        case kOrderNotice: return orderNotice(request, terminal);
        case kTransferQuery: return transferQuery(request, terminal);
        case kRepaymentQuery: return repaymentQuery(request, terminal);
        case kRechargeQuery: return rechargeQuery(request, terminal, {916});
        case kRecharge2Query: return rechargeQuery(request, terminal, {918});
        default: return CardReply::fields(request, terminal, HostCode::kFormatError);
    }
}

bool ServiceTradeService::reversible(int transType) {
    return transType == kTaxiMeter || transType == kTaxiFixed || transType == kLaboratory;
}

// A fare comes with the business code and its additional amount ("addi_amount", 12 digits of
// cents), both required; the card pays the fare's "amount" alone, the amount the cardholder was
// shown, that the chip authorised and that the slip prints.
platform::Json ServiceTradeService::taxi(const HostRequest& request, const Terminal& terminal) {
    Paid rules{HostCode::kInsufficientFunds, "", "", ""};
    rules.needsBusinessCode = true;
    rules.needsAdditionalAmount = true;
    return paid(request, terminal, rules);
}

// The phone spaces out the whole request text, the order's values included, before it sends
// it: the values received already carry the spacing the signed text gave them, so only the
// JSON's own braces, colons and commas are spaced here, never those inside a string.
std::string ServiceTradeService::orderSignature(const Json& sentData) {
    std::string text;
    bool inString = false;
    bool escaped = false;
    for (const char c : platform::dumpJson(sentData)) {
        if (inString) {
            text += c;
            inString = escaped || c != '"';
            escaped = !escaped && c == '\\';
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                text += c;
                break;
            case '{': text += "{ "; break;
            case ':': text += ": "; break;
            case ',': text += ", "; break;
            case '}': text += " }"; break;
            default: text += c;
        }
    }
    const auto digest = platform::MD5::digest(platform::Bytes(text.begin(), text.end()));
    std::string hex = HostCrypto::hex(platform::Bytes(digest.begin(), digest.end()));
    for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// The order must be signed, complete, and name this terminal's approved laboratory payment
// (not reversed since) by its batch, its trace ("old_trace"), reference, amount and card. The
// signed order names the payment's batch ("batch_no"); a notice without one names the batch
// it is sent in.
std::string ServiceTradeService::orderCode(const HostRequest& request, const Terminal& terminal,
                                           std::optional<ServiceLedger::Row>& payment) const {
    const Json& order = request.fields.contains("mall_order_json") ? request.fields["mall_order_json"] : Json();
    if (!order.is_object() || !order.contains("json_data") || !order["json_data"].is_object())
        return HostCode::kFormatError;
    const Json& data = order["json_data"];
    if (HostFields::text(order, "sign_code") != orderSignature(data)) return "SM";
    const Json pay = data.value("pay_info", Json::object());
    const std::string orderNo = HostFields::text(data, "order_no");
    if (orderNo.empty() || !pay.is_object()) return HostCode::kFormatError;
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    if (!oldTrace) return HostCode::kOriginalNotFound;
    const std::string batch = pay.contains("batch_no") ? SaleService::batchNamed(pay, "batch_no").value_or("")
                                                       : SaleService::batchOf(request, terminal);
    const auto found = ledger_.find(request.serial, batch, {kLaboratory}, *oldTrace, "");
    if (found.failed()) return HostCode::kSystemMalfunction;
    payment = *found;
    if (!payment || !serviceApproved(payment->returnCode)) return HostCode::kOriginalNotFound;
    // A payment reversed since pays no order.
    const auto read = parts_.journal.trade(payment->tradeId);
    if (read.failed()) return HostCode::kSystemMalfunction;
    const auto& trade = *read;
    const bool matches = trade && trade->state == HostJournal::TradeState::Approved &&
                         trade->reference == HostFields::text(pay, "reference") &&
                         HostFields::number(pay, "trans_amt") == payment->amount &&
                         HostFields::text(pay, "card_no") == payment->card &&
                         HostFields::text(request.fields, "pan") == payment->card;
    return matches ? HostCode::kApproved : HostCode::kOriginalNotFound;
}

platform::Json ServiceTradeService::orderNotice(const HostRequest& received, const Terminal& terminal) {
    HostRequest request = received;
    if (const auto fault = parts_.scripts.takeOrderFault()) spoilOrder(request.fields, *fault);
    std::string code = parts_.scripts.takeDecline(request.transType).value_or("");
    std::optional<ServiceLedger::Row> payment;
    // The payment looked at (approved, not reversed) is the one linked: no reversal or booking
    // runs between the look and the link.
    std::lock_guard lock(parts_.booking);
    if (code.empty()) code = orderCode(request, terminal, payment);
    if (code == HostCode::kApproved) {
        const Json& data = request.fields["mall_order_json"]["json_data"];
        if (!ledger_.setOrder(payment->tradeId, HostFields::text(data, "order_no")))
            code = HostCode::kSystemMalfunction;
    }
    return CardReply::fields(request, terminal, code);
}

void ServiceTradeService::spoilOrder(Json& fields, OrderFault fault) {
    Json* order = fields.contains("mall_order_json") ? &fields["mall_order_json"] : nullptr;
    if (!order || !order->is_object() || !order->contains("json_data") || !(*order)["json_data"].is_object()) return;
    if (fault == OrderFault::BadSign) {
        std::string sign = HostFields::text(*order, "sign_code");
        if (sign.empty()) sign = "0";
        sign[0] = sign[0] == '0' ? '1' : '0';
        (*order)["sign_code"] = sign;
    } else {
        (*order)["json_data"].erase("order_no");
        (*order)["sign_code"] = orderSignature((*order)["json_data"]);
    }
}

void ServiceTradeService::setNextField57(int transType, const std::string& text) {
    std::lock_guard lock(mutex_);
    field57_[transType] = text;
}

void ServiceTradeService::addField57(Json& fields, int transType) {
    std::lock_guard lock(mutex_);
    const auto found = field57_.find(transType);
    if (found == field57_.end()) return;
    fields["FIELD57Data"] = found->second;
    field57_.erase(found);
}

std::string ServiceTradeService::paidCode(const HostRequest& request, const Terminal& terminal, const Paid& rules,
                                          CardCheck::Verdict& verdict) {
    if (auto scripted = parts_.scripts.takeDecline(request.transType)) return *scripted;
    const auto amount = HostFields::number(request.fields, "amount");
    if (!amount || *amount <= 0) return HostCode::kWrongAmount;
    if (rules.needsAdditionalAmount && HostFields::number(request.fields, "addi_amount").value_or(-1) < 0)
        return HostCode::kFormatError;
    if (rules.needsBusinessCode && HostFields::text(request.fields, "business_code").empty())
        return HostCode::kFormatError;
    if (rules.needsPayee && rules.payee.empty() && rules.creditCard.empty())
        return request.transType == kRepayment ? kRepaymentBadAccount : HostCode::kFormatError;
    verdict = CardCheck::check(request.fields, terminal, parts_.cards, {true, *amount});
    if (!verdict.approved()) return verdict.code;
    // A balance that cannot be read pays for nothing.
    const auto balance = parts_.cards.balance(verdict.card->pan);
    if (balance.failed()) return HostCode::kSystemMalfunction;
    if (*amount > *balance) return rules.noFunds;
    return HostCode::kApproved;
}

// A service trade its query was told does not exist, that comes after all (held by a slow
// network past the terminal's wait), is refused and moves nothing; its trade row keeps the
// refusal, but no ledger row is written, so its query goes on finding nothing. Empty when no
// query came ahead of it.
std::optional<platform::Json> ServiceTradeService::refusedAfterQuery(const HostRequest& request,
                                                                     const Terminal& terminal) {
    HostJournal::Trade trade = SaleService::tradeOf(request, terminal);
    std::string code = SaleService::refusalOf(parts_.journal.queryMissed(trade.serial, trade.batch, trade.trace));
    if (code.empty()) return std::nullopt;
    code = SaleService::book(parts_.journal, trade, code, 0);
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addTrade(fields, trade);
    return fields;
}

// Booked in one journal transaction under the booking lock: the trade row, the payer's debit,
// the payee's (or the repaid credit card's) credit and the ledger row; a booking that fails
// answers "96", and one under a trace booked already "94": neither moves anything.
platform::Json ServiceTradeService::paid(const HostRequest& request, const Terminal& terminal, const Paid& rules) {
    parts_.signatures.keep(request);
    std::lock_guard lock(parts_.booking);
    if (auto refused = refusedAfterQuery(request, terminal)) return *refused;
    CardCheck::Verdict verdict;
    HostJournal::Trade trade = SaleService::tradeOf(request, terminal);
    // A reversal answered before the trade came undoes it by refusing it, whatever its kind.
    std::string code = SaleService::refusedAhead(parts_.journal, trade);
    if (code.empty()) code = paidCode(request, terminal, rules, verdict);
    const bool approved = serviceApproved(code);
    trade.returnCode = approved ? HostCode::kApproved : code;
    trade.state = approved ? HostJournal::TradeState::Approved : HostJournal::TradeState::Declined;
    std::vector<HostJournal::Movement> movements;
    if (approved) {
        movements.push_back({0, request.messageId, trade.card, trade.amount, request.transType});
        const std::string& credited = rules.payee.empty() ? rules.creditCard : rules.payee;
        if (!credited.empty()) movements.push_back({0, request.messageId, credited, -trade.amount, request.transType});
    }
    ServiceLedger::Row row{0,
                           request.serial,
                           request.transType,
                           trade.trace,
                           HostFields::text(request.fields, "pos_date"),
                           code,
                           approved ? ServiceLedger::kStatusDone : ServiceLedger::kStatusFailed,
                           trade.card,
                           rules.payee,
                           rules.creditCard,
                           rules.telephone,
                           trade.amount,
                           "",
                           "",
                           trade.batch};
    code = SaleService::answered(parts_.journal.bookUnderTrace(trade, movements, row), trade, code);
    trade.returnCode = code;
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addTrade(fields, trade);
    CardReply::addCard(fields, verdict.card);
    CardReply::addIssuerData(fields, request, verdict, serviceApproved(code) ? HostCode::kApproved : code,
                             parts_.scripts.issuerScripts());
    addField57(fields, request.transType);
    return fields;
}

// Whether the terminal had used `trace` before `own`: the phone's trace only ever grows (it is
// read, increased by one and stored), so a used trace is one at or behind the last one the
// terminal used before this request, from 1 on; nothing wraps.
bool ServiceTradeService::usedBefore(int64_t trace, int64_t own) { return trace >= 1 && trace < own; }

// A query that finds nothing is remembered by the trace it named (under the booking lock, so no
// booking of that trace runs between the look and the note): the trade, should it come later,
// is refused. A trade held past the terminal's wait always carries a trace below its query's
// own, so only a trace the terminal has used is remembered: one it has not used yet names no
// trade on its way, and a note would refuse the terminal's own trade of that trace later. A
// query the journal cannot remember answers "96" instead of "not found", so the operator asks
// again.
std::string ServiceTradeService::notFound(const HostRequest& request, const Terminal& terminal,
                                          const std::string& notFoundCode) {
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    const auto ownTrace = HostFields::number(request.fields, "trace");
    if (!oldTrace || !ownTrace || !usedBefore(*oldTrace, *ownTrace)) return notFoundCode;
    const bool noted = parts_.journal.noteQueryMissed(request.serial, SaleService::batchOf(request, terminal),
                                                      *oldTrace, request.messageId);
    return noted ? notFoundCode : HostCode::kSystemMalfunction;
}

// A query names its trade by "old_trace", "date" and batch ("lBatchNo": the one the phone kept of
// the trade, or else the one it is in now, which is the trade's unless a sign-in opened a new one
// in between). It is looked for in that batch alone: a trade of another
// batch under the same trace may be another phone's, and nothing in the query tells the two
// apart, so a query that would have to guess is answered "not found" rather than about a trade
// that may not be its own.
JournalRead<std::optional<ServiceLedger::Row>> ServiceTradeService::original(const HostRequest& request,
                                                                             const Terminal& terminal,
                                                                             const std::set<int>& types) const {
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    if (!oldTrace) return std::optional<ServiceLedger::Row>();
    return ledger_.find(request.serial, SaleService::batchOf(request, terminal), types, *oldTrace,
                        HostFields::text(request.fields, "date"));
}

// The operator of a mainland mobile number by its first three digits: "1" mobile, "2" unicom,
// "3" telecom; anything not eleven digits starting with 1 is "SK".
platform::Json ServiceTradeService::phoneCheck(const HostRequest& request, const Terminal& terminal) {
    if (auto scripted = parts_.scripts.takeDecline(request.transType))
        return CardReply::fields(request, terminal, *scripted);
    const std::string phone = HostFields::text(request.fields, "telephone");
    const bool wellFormed =
        phone.size() == 11 && phone[0] == '1' && phone.find_first_not_of("0123456789") == std::string::npos;
    if (!wellFormed) return CardReply::fields(request, terminal, "SK");
    const std::string head = phone.substr(0, 3);
    const std::set<std::string> unicom = {"130", "131", "132", "155", "156", "185", "186"};
    const std::set<std::string> telecom = {"133", "153", "180", "181", "189"};
    const char* carrier = unicom.contains(head) ? "2" : telecom.contains(head) ? "3" : "1";
    Json fields = CardReply::fields(request, terminal, HostCode::kApproved);
    fields["pay_msg"] = phone + "|" + carrier + "|" + head;
    return fields;
}

// The transfer's own answer again: approved, its decline code, or not found.
platform::Json ServiceTradeService::transferQuery(const HostRequest& request, const Terminal& terminal) {
    std::lock_guard lock(parts_.booking);
    std::string code = parts_.scripts.takeDecline(request.transType).value_or("");
    std::string describe;
    if (code.empty()) {
        // A ledger that cannot be read is not told as a transfer that is not there.
        const auto read = original(request, terminal, {kTransfer, kPublicTransfer});
        const auto& row = read.failed() ? std::optional<ServiceLedger::Row>() : *read;
        code = read.failed() ? HostCode::kSystemMalfunction
               : row         ? (serviceApproved(row->returnCode) ? HostCode::kApproved : row->returnCode)
                             : notFound(request, terminal, HostCode::kOriginalNotFound);
        if (!row && code == HostCode::kOriginalNotFound) describe = "AB原交易不存在";
    }
    Json fields = CardReply::fields(request, terminal, code);
    if (!describe.empty()) fields["FIELD57Data"] = describe;
    addField57(fields, request.transType);
    return fields;
}

std::string ServiceTradeService::repaymentPayMessage(const ServiceLedger::Row& row) {
    return payMessageHead(row) + row.status + std::string(14, ' ') + padRight(row.card, 30) +
           padRight(row.creditCard, 20) + centsText(row.amount);
}

std::string ServiceTradeService::rechargePayMessage(const ServiceLedger::Row& row) {
    return payMessageHead(row) + row.status + std::string(44, ' ') + padRight(row.telephone, 13) +
           centsText(row.amount);
}

platform::Json ServiceTradeService::repaymentQuery(const HostRequest& request, const Terminal& terminal) {
    std::lock_guard lock(parts_.booking);
    if (auto scripted = parts_.scripts.takeDecline(request.transType))
        return CardReply::fields(request, terminal, *scripted);
    const auto read = original(request, terminal, {kRepayment});
    if (read.failed()) return CardReply::fields(request, terminal, HostCode::kSystemMalfunction);
    const auto& row = *read;
    if (!row) return CardReply::fields(request, terminal, notFound(request, terminal, kQueryNotFound));
    Json fields = CardReply::fields(request, terminal, HostCode::kApproved);
    fields["pay_msg"] = repaymentPayMessage(*row);
    return fields;
}

// 917 answers "00" with the state in "pay_msg"; 919 answers the provider's codes.
platform::Json ServiceTradeService::rechargeQuery(const HostRequest& request, const Terminal& terminal,
                                                  const std::set<int>& types) {
    std::lock_guard lock(parts_.booking);
    if (auto scripted = parts_.scripts.takeDecline(request.transType))
        return CardReply::fields(request, terminal, *scripted);
    const auto read = original(request, terminal, types);
    if (read.failed()) return CardReply::fields(request, terminal, HostCode::kSystemMalfunction);
    const auto& row = *read;
    const bool secondProvider = request.transType == kRecharge2Query;
    if (!row)
        return CardReply::fields(request, terminal,
                                 notFound(request, terminal, secondProvider ? kRecharge2NotFound : kQueryNotFound));
    if (!secondProvider) {
        Json fields = CardReply::fields(request, terminal, HostCode::kApproved);
        fields["pay_msg"] = rechargePayMessage(*row);
        return fields;
    }
    const std::string code = row->status == ServiceLedger::kStatusDone         ? "S0"
                             : row->status == ServiceLedger::kStatusInProgress ? "GC"
                                                                               : "GE";
    return CardReply::fields(request, terminal, code);
}

}  // namespace sim
