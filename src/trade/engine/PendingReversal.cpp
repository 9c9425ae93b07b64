#include "trade/engine/PendingReversal.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>

#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// Trades that never owe or send a reversal before them: the reversal itself and trades
// that do not talk to the payment host.
bool sendsBefore(const AbstractTrade& trade) {
    return trade.tradeType != AutoVOID::kTradeType && trade.tradeType != 0 && trade.ip && !trade.ip->empty();
}

struct Registry {
    std::mutex mutex;
    std::function<std::shared_ptr<AutoVOID>()> factory;
    // Trades that have been through the hook: a second start (after their kept reversals,
    // or from a second call site) goes straight on.
    std::vector<std::weak_ptr<AbstractTrade>> handled;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

// Stored only on an entry held until the next sign-in; an entry without it is sent before the
// next trade.
constexpr const char* kHeldKey = "heldUntilSignIn";

// The stored keys of what an entry holds of its original. An entry kept by an older release has
// none of them, or no batch.
std::array<std::pair<const char*, const std::string*>, 4> originalKeys(const PendingReversal::Original& original) {
    return {std::pair{"oldAmount", &original.amount}, std::pair{"oldDate", &original.date},
            std::pair{"oldTime", &original.time}, std::pair{"oldBatch", &original.batch}};
}

platform::Json toJson(const PendingReversal::Entry& entry) {
    platform::Json item = {
        {"terminal", entry.terminal}, {"oldTrace", entry.oldTrace}, {"oldTransType", entry.oldTransactionType}};
    const auto& original = entry.original;
    for (const auto& [key, value] : originalKeys(original))
        if (!value->empty()) item[key] = *value;
    if (entry.heldUntilSignIn) item[kHeldKey] = true;
    return item;
}

std::optional<platform::Json> toJson(const std::vector<PendingReversal::Entry>& entries) {
    if (entries.empty()) return std::nullopt;  // the key is removed
    platform::Json list = platform::Json::array();
    for (const auto& entry : entries) list.push_back(toJson(entry));
    return list;
}

std::vector<PendingReversal::Entry> entriesOf(const std::optional<platform::Json>& stored) {
    std::vector<PendingReversal::Entry> entries;
    if (!stored || !stored->is_array()) return entries;
    for (const auto& item : *stored) {
        if (!item.is_object()) continue;
        PendingReversal::Entry entry;
        entry.terminal = TradeFields::text(item, "terminal").value_or("");
        const auto trace = TradeFields::trace(item, "oldTrace");
        entry.oldTrace = trace.value_or(0);
        entry.oldTransactionType = TradeFields::integer(item, "oldTransType");
        entry.original = {
            TradeFields::text(item, "oldAmount").value_or(""), TradeFields::text(item, "oldDate").value_or(""),
            TradeFields::text(item, "oldTime").value_or(""), TradeFields::text(item, "oldBatch").value_or("")};
        const auto held = item.find(kHeldKey);
        entry.heldUntilSignIn = held != item.end() && held->is_boolean() && held->get<bool>();
        if (trace) entries.push_back(entry);
    }
    return entries;
}

// Changes the stored list in one read-change-write of the store, which refuses it while the
// store cannot be read: a list built on an unread one would be written over the owed
// reversals it holds.
bool change(const std::function<void(std::vector<PendingReversal::Entry>&)>& edit) {
    const bool kept = platform::UserDefaults::standard().update(PendingReversal::kDefaultsKey, [&](const auto& stored) {
        auto entries = entriesOf(stored);
        edit(entries);
        // A stored list that reads the same is left as it is, unreadable items and all.
        return entries == entriesOf(stored) ? stored : toJson(entries);
    });
    if (!kept) AbstractTrade::log().log("the owed reversals could not be kept on disk");
    return kept;
}

}  // namespace

std::optional<std::vector<PendingReversal::Entry>> PendingReversal::entries() {
    const auto stored = platform::UserDefaults::standard().lookUp(kDefaultsKey);
    if (!stored.readable) return std::nullopt;
    return entriesOf(stored.value);
}

bool PendingReversal::keep(const Entry& entry) {
    if (!TradeFields::traceInRange(entry.oldTrace)) return false;
    return change([&](std::vector<Entry>& entries) {
        if (std::none_of(entries.begin(), entries.end(), [&](const Entry& kept) { return kept.sameTrade(entry); }))
            entries.push_back(entry);
    });
}

bool PendingReversal::holdUntilSignIn(const Entry& entry) {
    if (!TradeFields::traceInRange(entry.oldTrace)) return false;
    return change([&](std::vector<Entry>& entries) {
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& kept) { return kept.sameTrade(entry); });
        if (found == entries.end()) {
            entries.push_back(entry);
            entries.back().heldUntilSignIn = true;
        } else {
            found->heldUntilSignIn = true;
        }
    });
}

bool PendingReversal::forget(const std::string& terminal, int32_t oldTrace) {
    return change([&](std::vector<Entry>& entries) {
        std::erase_if(entries,
                      [&](const Entry& entry) { return entry.terminal == terminal && entry.oldTrace == oldTrace; });
    });
}

std::optional<PendingReversal::Entry> PendingReversal::kept(const std::string& terminal, int32_t oldTrace) {
    const auto all = entries();
    if (!all) return std::nullopt;
    const Entry named{terminal, oldTrace, 0};
    const auto found =
        std::find_if(all->begin(), all->end(), [&](const Entry& entry) { return entry.sameTrade(named); });
    if (found == all->end()) return std::nullopt;
    return *found;
}

PendingReversal::Entry PendingReversal::entryOf(const platform::Json& request, int32_t trace, int32_t transactionType) {
    return {
        TradeFields::text(request, "psam_no").value_or(""), trace, transactionType,
        Original{TradeFields::text(request, "amount").value_or(""), TradeFields::text(request, "pos_date").value_or(""),
                 TradeFields::text(request, "pos_time").value_or(""),
                 TradeFields::text(request, "lBatchNo").value_or("")}};
}

void PendingReversal::keepIfNeeded(const TradeResult& result, const platform::Json& request) {
    if (!result.needVoid || result.traceNumber == 0) return;
    // The request names the trade only when it is the one the result reports.
    const bool sameRequest = TradeFields::trace(request, "trace") == result.traceNumber;
    (void)keep(sameRequest ? entryOf(request, result.traceNumber, result.transactionType)
                           : Entry{TradeFields::text(request, "psam_no").value_or(""), result.traceNumber,
                                   result.transactionType});
}

std::optional<PendingReversal::Entry> PendingReversal::keepSent(const AbstractTrade& trade) {
    const auto trace = TradeFields::trace(trade.sendJson, "trace");
    if (!trace) return std::nullopt;
    const Entry entry = entryOf(trade.sendJson, *trace, trade.tradeType);
    if (!keep(entry)) return std::nullopt;
    return entry;
}

void PendingReversal::settle(const Entry& sent, const TradeResult& result) {
    if (result.needVoid) {
        (void)keep(sent);
    } else {
        (void)forget(sent.terminal, sent.oldTrace);  // a reversal left kept is answered and let go later
    }
}

void PendingReversal::setReversalFactory(std::function<std::shared_ptr<AutoVOID>()> factory) {
    std::lock_guard lock(registry().mutex);
    registry().factory = std::move(factory);
}

bool PendingReversal::firstCall(const std::shared_ptr<AbstractTrade>& trade) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.handled, [](const auto& weak) { return weak.expired(); });
    const bool seen = std::any_of(shared.handled.begin(), shared.handled.end(),
                                  [&](const auto& weak) { return weak.lock() == trade; });
    if (!seen) shared.handled.push_back(trade);
    return !seen;
}

bool PendingReversal::sendIfAny(const std::shared_ptr<AbstractTrade>& trade) {
    if (!trade || !firstCall(trade)) return false;
    if (trade->tradeType != AutoVOID::kTradeType) wrapResults(trade);
    if (!sendsBefore(*trade)) return false;
    if (trade->tradeType == CheckInTrade::kTradeType) {
        sendAfterSignIn(trade);
        return false;
    }
    // A store that cannot be read now sends nothing: a trade that must keep its own reversal
    // is refused before it sends.
    auto kept = entries();
    if (!kept) return false;
    std::erase_if(*kept, [](const Entry& entry) { return entry.heldUntilSignIn; });
    if (kept->empty()) return false;
    sendNext(trade, std::move(*kept), [trade] { trade->start(); });
    return true;
}

// A reversal's MAC needs the work keys a sign-in brings (a reader may have none before it, or
// a restarted host may have forgotten them): the kept reversals go out once the host has
// signed the terminal in, before the sign-in reports, and its words tell the operator of each
// trade of its reader that may still stand.
void PendingReversal::sendAfterSignIn(const std::shared_ptr<AbstractTrade>& trade) {
    std::weak_ptr<AbstractTrade> weak = trade;
    trade->onTradeSuccess = [weak, inner = std::move(trade->onTradeSuccess)](const TradeResult& result) {
        const auto owner = weak.lock();
        auto kept = owner && result.returnCode == CheckInTrade::kSignedIn ? entries().value_or(std::vector<Entry>{})
                                                                          : std::vector<Entry>{};
        if (kept.empty()) {
            if (inner) inner(result);
            return;
        }
        const std::string reader = TradeFields::text(owner->sendJson, "psam_no").value_or("");
        releaseHolds(reader);
        sendNext(owner, kept, [inner, result, reader, kept] {
            TradeResult told = result;
            tellAfterSignIn(told, reader, kept);
            if (inner) inner(told);
        });
    };
}

// The reader's held reversals go out again after its sign-in: one that then gets no answer
// (a lost link, "96" four times) is sent before the next trade again.
void PendingReversal::releaseHolds(const std::string& reader) {
    (void)change([&](std::vector<Entry>& entries) {
        for (auto& entry : entries)
            if (entry.terminal.empty() || entry.terminal == reader) entry.heldUntilSignIn = false;
    });
}

// A store that cannot be read now tells every one sent: none of them is known answered.
void PendingReversal::tellAfterSignIn(TradeResult& told, const std::string& reader, const std::vector<Entry>& sent) {
    const auto left = entries();
    std::string words = told.resultDescription.value_or("");
    for (const auto& entry : sent) {
        if (!entry.terminal.empty() && entry.terminal != reader) continue;
        const bool owed =
            !left || std::any_of(left->begin(), left->end(), [&](const Entry& kept) { return kept.sameTrade(entry); });
        if (!owed) continue;
        words += std::string("\n") + AutoVOID::kOwedTypeName + " 原流水号:" + std::to_string(entry.oldTrace) + " " +
                 AutoVOID::kOriginalMayStandText;
        told.outcomeUnknown = true;
    }
    told.resultDescription = std::move(words);
}

void PendingReversal::wrapResults(const std::shared_ptr<AbstractTrade>& trade) {
    std::weak_ptr<AbstractTrade> weak = trade;
    auto wrap = [weak](AbstractTrade::ResultBlock inner) -> AbstractTrade::ResultBlock {
        return [weak, inner = std::move(inner)](const TradeResult& result) {
            const auto owner = weak.lock();
            keepIfNeeded(result, owner ? owner->sendJson : platform::Json::object());
            if (inner) inner(result);
        };
    };
    trade->onTradeSuccess = wrap(std::move(trade->onTradeSuccess));
    trade->onTradeFailed = wrap(std::move(trade->onTradeFailed));
}

// One kept reversal after the other, then the trade that waited; a reversal that fails
// stays kept for the next trade.
void PendingReversal::sendNext(const std::shared_ptr<AbstractTrade>& trade, std::vector<Entry> left,
                               std::function<void()> done) {
    if (left.empty()) {
        done();
        return;
    }
    const Entry entry = left.front();
    left.erase(left.begin());
    std::function<std::shared_ptr<AutoVOID>()> factory;
    {
        std::lock_guard lock(registry().mutex);
        factory = registry().factory;
    }
    auto reversal = factory ? factory() : AutoVOID::make();
    reversal->oldTrace = entry.oldTrace;
    reversal->oldTransactionType = entry.oldTransactionType;
    reversal->businessCode = kBusinessCode;
    if (!entry.terminal.empty()) reversal->keptTerminal = entry.terminal;
    reversal->ip = trade->ip;
    reversal->port = trade->port;
    reversal->certificate = trade->certificate;
    reversal->deviceInfo = trade->deviceInfo;
    AbstractTrade::log().log("sending kept reversal of trace %d", entry.oldTrace);
    // The reversal reports on the main queue; the callbacks hold it until then.
    auto holder = std::make_shared<std::shared_ptr<AutoVOID>>(reversal);
    auto next = [trade, left, holder, done](const TradeResult&) {
        holder->reset();
        sendNext(trade, left, done);
    };
    reversal->onTradeSuccess = next;
    reversal->onTradeFailed = next;
    reversal->start();
}

}  // namespace pos
