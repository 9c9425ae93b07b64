/*
 * Decides whether a reversal and a trade belong together, whichever of them came first. names
 * compares the original's data when the reversal carries it and otherwise falls back on trace
 * blocks in samePhone; reversedAhead finds a reversal noted earlier, rebuilds its request from the
 * journal and puts the same question to names. A failed read is passed on as a failure or Unknown,
 * so that it is not mistaken for a mismatch.
 */
#include "sim/host/OriginalMatch.h"

#include <algorithm>
#include <iterator>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostFields.h"

namespace sim {

namespace {

constexpr const char* kOriginalKeys[] = {"old_amount", "old_pos_date", "old_pos_time"};
// A trade request ends in its MAC.
constexpr size_t kRequestMacLength = 8;

// One of the keys is enough; the amount, date and time are then all compared and trace blocks play
// no part.
bool namesByData(const platform::Json& reversal) {
    return std::any_of(std::begin(kOriginalKeys), std::end(kOriginalKeys),
                       [&](const char* key) { return reversal.contains(key); });
}

}  // namespace

JournalRead<bool> OriginalMatch::names(const HostJournal& journal, const HostRequest& reversal,
                                       const HostJournal::Trade& trade) {
    // The amount needs no journal read, so it goes first: a named 1500 against a booked 1200 ends
    // here.
    if (!namesByData(reversal.fields)) return samePhone(journal, reversal, trade);
    // A trade's amount is 0 when its request had none; so is the original's the reversal names.
    if (HostFields::number(reversal.fields, "old_amount").value_or(0) != trade.amount) return false;
    auto original = requestFields(journal, trade.messageId);
    if (original.failed()) return JournalRead<bool>::failure();
    return HostFields::text(reversal.fields, "old_pos_date") == HostFields::text(*original, "pos_date") &&
           HostFields::text(reversal.fields, "old_pos_time") == HostFields::text(*original, "pos_time");
}

HostJournal::Ahead OriginalMatch::reversedAhead(const HostJournal& journal, const HostJournal::Trade& trade) {
    const auto note = journal.reversalAheadOf(trade.serial, trade.batch, trade.trace);
    if (note.failed()) return HostJournal::Ahead::Unknown;
    if (!note->has_value()) return HostJournal::Ahead::No;
    auto fields = requestFields(journal, **note);
    if (fields.failed()) return HostJournal::Ahead::Unknown;
    // If the noted message is gone its fields are empty, so samePhone decides, and the answer is
    // Yes just for a trade under no block.
    const auto named = names(journal, HostRequest{*fields, 0, trade.serial, **note}, trade);
    if (named.failed()) return HostJournal::Ahead::Unknown;
    return *named ? HostJournal::Ahead::Yes : HostJournal::Ahead::No;
}

JournalRead<bool> OriginalMatch::samePhone(const HostJournal& journal, const HostRequest& reversal,
                                           const HostJournal::Trade& trade) {
    const auto tradeBlock = journal.traceBlockOf(trade.serial, trade.trace);
    if (tradeBlock.failed()) return JournalRead<bool>::failure();
    if (!tradeBlock->has_value()) return true;
    const auto ownTrace = HostFields::number(reversal.fields, "trace");
    // The trade is under a block from here on, so a reversal without a trace, or with one in no
    // block, cannot show that it comes from the same phone.
    if (!ownTrace) return false;
    const auto reversalBlock = journal.traceBlockOf(trade.serial, *ownTrace);
    if (reversalBlock.failed()) return JournalRead<bool>::failure();
    if (!reversalBlock->has_value()) return false;
    // The order of arguments matters: the trade's block comes first, since the reversal may come
    // from a later block but not an earlier one.
    return journal.blockLeadsTo(**tradeBlock, **reversalBlock);
}

JournalRead<platform::Json> OriginalMatch::requestFields(const HostJournal& journal, int64_t messageId) {
    const auto message = journal.message(messageId);
    if (message.failed()) return JournalRead<platform::Json>::failure();
    // The size check keeps the subtraction below inside the body: 300 bytes leave 292 of text. A
    // missing or unreadable request gives an empty object, and failure is kept for the journal
    // read itself.
    if (!message->has_value() || (*message)->body.size() < kRequestMacLength) return platform::Json::object();
    const platform::Bytes& body = (*message)->body;
    const auto text =
        platform::TextEncoding::fromGB18030(platform::Bytes(body.begin(), body.end() - kRequestMacLength));
    const auto fields = text ? platform::parseJson(*text) : std::nullopt;
    return fields && fields->is_object() ? *fields : platform::Json::object();
}

}  // namespace sim
