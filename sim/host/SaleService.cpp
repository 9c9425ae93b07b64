/*
 * Answers a card sale, a balance question, a chip certificate and an offline-approved record with
 * reply fields built around one response code. The two that book build a trade row from the
 * request, settle the code, journal the row through book and only then write the reply, since
 * booking can still change the code. The certificate updates the row of an earlier sale, and the
 * balance question journals nothing. The handlers that write take the shared booking lock first,
 * so their checks and their write act as one step. An empty code means that nothing has refused
 * the trade yet.
 */
#include "sim/host/SaleService.h"

#include <cstdio>
#include <cstdlib>

#include "sim/host/CardReply.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/host/OriginalMatch.h"

namespace sim {

std::string SaleService::batchOf(const HostRequest& request, const Terminal& terminal) {
    return batchNamed(request.fields, "lBatchNo").value_or(terminal.batch);
}

// Zero-pads to the width at which batches are compared as text, so a field value of 12 gives
// "000012". The buffer holds the longest 64-bit value with its sign and terminator.
std::optional<std::string> SaleService::batchNamed(const Json& fields, const char* key) {
    const auto batch = HostFields::number(fields, key);
    if (!batch) return std::nullopt;
    char text[24];
    std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(*batch));
    return std::string(text);
}

// A missing trace or amount becomes 0 here instead of failing. The handlers refuse an amount of 0
// later, so the row can be built, and journalled as declined, even for an incomplete request.
HostJournal::Trade SaleService::tradeOf(const HostRequest& request, const Terminal& terminal) {
    HostJournal::Trade trade;
    trade.messageId = request.messageId;
    trade.serial = request.serial;
    trade.transType = request.transType;
    trade.trace = HostFields::number(request.fields, "trace").value_or(0);
    trade.batch = batchOf(request, terminal);
    trade.card = HostFields::text(request.fields, "pan");
    trade.amount = HostFields::number(request.fields, "amount").value_or(0);
    return trade;
}

std::string SaleService::refusalOf(HostJournal::Ahead ahead) {
    switch (ahead) {
        case HostJournal::Ahead::Yes: return HostCode::kInvalidTrade;
        case HostJournal::Ahead::Unknown: return HostCode::kSystemMalfunction;
        case HostJournal::Ahead::No: break;
    }
    // Empty is the go-ahead: callers test it with empty() and then run their own checks.
    return "";
}

std::string SaleService::refusedAhead(const HostJournal& journal, const HostJournal::Trade& trade) {
    return refusalOf(OriginalMatch::reversedAhead(journal, trade));
}

std::string SaleService::book(HostJournal& journal, HostJournal::Trade& trade, const std::string& code, int64_t debit,
                              const std::vector<HostJournal::Trade>& changed) {
    trade.returnCode = code;
    const bool approved = code == HostCode::kApproved;
    trade.state = approved ? HostJournal::TradeState::Approved : HostJournal::TradeState::Declined;
    std::vector<HostJournal::Movement> movements;
    // Only an approved trade with a nonzero debit moves money. A declined one is still journalled,
    // but with no movement, and the earlier trades in changed are left out as well.
    if (approved && debit != 0) movements.push_back({0, trade.messageId, trade.card, debit, trade.transType});
    return answered(journal.bookUnderTrace(trade, movements, approved ? changed : std::vector<HostJournal::Trade>{}),
                    trade, code);
}

std::string SaleService::answered(HostJournal::Booking booking, HostJournal::Trade& trade, const std::string& code) {
    switch (booking) {
        case HostJournal::Booking::Booked: return code;
        case HostJournal::Booking::TraceBooked:
            // The caller's own row is rewritten, not just the code, because consume and
            // offlineRecord pass that row to the reply after booking. It would otherwise still say
            // approved for a trade that was not booked.
            trade.returnCode = HostCode::kDuplicateTransmission;
            trade.state = HostJournal::TradeState::Declined;
            return HostCode::kDuplicateTransmission;
        case HostJournal::Booking::Failed: break;
    }
    return HostCode::kSystemMalfunction;
}

std::string SaleService::consumeCode(const HostRequest& request, const Terminal& terminal,
                                     CardCheck::Verdict& verdict) {
    // A scripted decline comes before every check of the request, so it is answered even when the
    // amount or card is bad. The verdict then stays as the caller made it, without a card.
    if (auto scripted = parts_.scripts.takeDecline(kConsume)) return *scripted;
    const auto amount = HostFields::number(request.fields, "amount");
    if (!amount || *amount <= 0) return HostCode::kWrongAmount;
    verdict = CardCheck::check(request.fields, terminal, parts_.cards, {true, *amount});
    if (!verdict.approved()) return verdict.code;
    // A balance that cannot be read approves nothing.
    const auto balance = parts_.cards.balance(verdict.card->pan);
    if (balance.failed()) return HostCode::kSystemMalfunction;
    // Spending the exact balance is allowed: with 5000 cents on the card, 5000 passes and 5001 is
    // refused.
    if (*amount > *balance) return HostCode::kInsufficientFunds;
    return HostCode::kApproved;
}

platform::Json SaleService::consume(const HostRequest& request, const Terminal& terminal) {
    parts_.signatures.keep(request);
    // Held from the balance check to the debit. Without it, two sales on one card could both pass
    // against the same balance before either was booked.
    std::lock_guard lock(parts_.booking);
    CardCheck::Verdict verdict;
    HostJournal::Trade trade = tradeOf(request, terminal);
    std::string code = refusedAhead(parts_.journal, trade);
    // Skipped when a reversal came first, so such a trade does not use up a scripted decline.
    if (code.empty()) code = consumeCode(request, terminal, verdict);
    // The code is taken back from book because a repeated trace or a failed booking replaces an
    // approval, and the reply must carry the final one.
    code = book(parts_.journal, trade, code, trade.amount);
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addTrade(fields, trade);
    CardReply::addCard(fields, verdict.card);
    CardReply::addIssuerData(fields, request, verdict, code, parts_.scripts.issuerScripts());
    return fields;
}

platform::Json SaleService::balance(const HostRequest& request, const Terminal& terminal) {
    CardCheck::Verdict verdict;
    std::string code;
    if (auto scripted = parts_.scripts.takeDecline(kBalance)) {
        code = *scripted;
    } else {
        verdict = CardCheck::check(request.fields, terminal, parts_.cards, {true, std::nullopt});
        code = verdict.code;
    }
    // A balance that cannot be read is not told as any amount.
    const auto cents = code == HostCode::kApproved ? parts_.cards.balance(verdict.card->pan) : JournalRead<int64_t>(0);
    // The balance is read only after approval. Any other code gets a successful 0 in its place, so
    // this test cannot overwrite a decline with a malfunction.
    if (cents.failed()) code = HostCode::kSystemMalfunction;
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addCard(fields, verdict.card);
    if (code == HostCode::kApproved) {
        char text[24];
        // The sign becomes a letter before twelve digits: 1250 cents gives "C000000001250" and
        // -1250 gives "D000000001250". Zero counts as "C".
        std::snprintf(text, sizeof text, "%c%012lld", *cents < 0 ? 'D' : 'C',
                      std::llabs(static_cast<long long>(*cents)));
        fields["addi_amount"] = text;
    }
    CardReply::addIssuerData(fields, request, verdict, code, parts_.scripts.issuerScripts());
    return fields;
}

// The sale a TC upload names by its "RetriRefNum", else by its "old_trace" in the batch its
// "lBatchNo" (the sale's answer's) names on the terminal.
JournalRead<std::optional<HostJournal::Trade>> SaleService::certifiedSale(const HostRequest& request,
                                                                          const Terminal& terminal) const {
    const std::string reference = HostFields::text(request.fields, "RetriRefNum");
    if (!reference.empty()) {
        // A failed read is returned at once instead of trying the trace, while a reference that
        // matches nothing falls through to it. This lookup is not limited to the terminal, which
        // is why tcUpload compares the serial afterwards.
        auto byReference = parts_.journal.tradeByReference(reference);
        if (byReference.failed() || byReference->has_value()) return byReference;
    }
    const auto oldTrace = HostFields::number(request.fields, "old_trace");
    // An empty but successful read, so the caller answers that the original was not found and not
    // that the system failed.
    if (!oldTrace) return std::optional<HostJournal::Trade>();
    return parts_.journal.lookUpTrade(request.serial, batchOf(request, terminal), *oldTrace);
}

// The TC request is the sale's own reply sent back: its "RetriRefNum" names the sale (else
// its "old_trace" on this terminal), and the certificate is kept on the sale's row.
platform::Json SaleService::tcUpload(const HostRequest& request, const Terminal& terminal) {
    std::lock_guard lock(parts_.booking);
    std::string code = parts_.scripts.takeDecline(kTcUpload).value_or(HostCode::kApproved);
    std::optional<HostJournal::Trade> sale;
    if (code == HostCode::kApproved) {
        const auto found = certifiedSale(request, terminal);
        if (!found.failed()) sale = *found;
        const std::string tc = HostFields::text(request.fields, "EMVTC");
        const auto tcBytes = HostCrypto::fromHex(tc);
        if (found.failed())
            code = HostCode::kSystemMalfunction;
        else if (!sale || sale->serial != request.serial)
            code = HostCode::kOriginalNotFound;
        else if (!tcBytes || tcBytes->empty())
            code = HostCode::kFormatError;
        else {
            // Stored from the decoded bytes, not from the text received, so the row holds the
            // certificate in the form HostCrypto::hex writes.
            sale->tc = HostCrypto::hex(*tcBytes);
            if (!parts_.journal.updateTrade(*sale)) code = HostCode::kSystemMalfunction;
        }
    }
    Json fields = CardReply::fields(request, terminal, code);
    // A sale can be set here although the upload was refused, for instance one that belongs to
    // another terminal. Testing the code as well keeps its details out of the reply.
    if (sale && code == HostCode::kApproved) CardReply::addTrade(fields, *sale);
    return fields;
}

std::string SaleService::offlineRecordCode(const HostJournal::Trade& trade, const std::optional<TestCard>& card) {
    if (!card) return HostCode::kInvalidCard;
    if (trade.record.empty()) return HostCode::kFormatError;
    // Also catches a missing amount, which tradeOf turned into 0.
    return trade.amount > 0 ? HostCode::kApproved : HostCode::kWrongAmount;
}

// A record the card approved offline is booked once: a repeat of the same record (the same
// card and record data) is answered like the first, without a second movement.
platform::Json SaleService::offlineRecord(const HostRequest& request, const Terminal& terminal) {
    std::lock_guard lock(parts_.booking);
    HostJournal::Trade trade = tradeOf(request, terminal);
    const auto record = HostCrypto::fromHex(HostFields::text(request.fields, "EMVTC"));
    // Data that is not hex becomes empty, which offlineRecordCode refuses. Encoding the decoded
    // bytes again gives equal records equal text, which the search for a repeat relies on.
    trade.record = record ? HostCrypto::hex(*record) : "";
    const std::optional<TestCard> card = parts_.cards.find(trade.card);
    std::string code = parts_.scripts.takeDecline(kOfflineRecord).value_or(HostCode::kApproved);
    if (code == HostCode::kApproved) code = offlineRecordCode(trade, card);
    if (code == HostCode::kApproved) {
        // A record that may be booked already is not booked again while the journal cannot tell.
        const auto booked = parts_.journal.offlineRecord(trade.card, trade.record);
        // Returns without booking anything, not even a declined row.
        if (booked.failed()) return CardReply::fields(request, terminal, HostCode::kSystemMalfunction);
        if (booked->has_value()) {
            Json fields = CardReply::fields(request, terminal, code);
            CardReply::addTrade(fields, **booked);
            CardReply::addCard(fields, card);
            return fields;
        }
        // The card's offline approval moves money only on a card in good standing, within
        // what it holds; the record is answered with the reason otherwise.
        code = CardCheck::standing(*card, trade.amount, parts_.cards);
    }
    if (code == HostCode::kApproved) {
        // Comes after the search for a repeat, so a record booked earlier still gets its first
        // answer even if a reversal has named this trace since.
        if (auto refusal = refusedAhead(parts_.journal, trade); !refusal.empty()) code = refusal;
    }
    code = book(parts_.journal, trade, code, trade.amount);
    Json fields = CardReply::fields(request, terminal, code);
    CardReply::addTrade(fields, trade);
    CardReply::addCard(fields, card);
    return fields;
}

}  // namespace sim
