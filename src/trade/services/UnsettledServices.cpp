/*
 * Keeps a list of service requests as one JSON array in the user defaults and turns it into
 * entries and back. Reads go through unsettledOf with the kMostKept bound, for all readers or for
 * one. Edits go through changeUnsettled, which parses the whole array, lets a callback change the
 * entries and writes the result within one update. The array's order carries meaning: keep adds at
 * the end and sendToBack moves entries there.
 */
#include "trade/services/UnsettledServices.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <set>
#include <tuple>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

using Entries = std::vector<UnsettledServices::Entry>;

platform::Json unsettledToJson(const UnsettledServices::Entry& entry) {
    platform::Json item = {
        {"terminal", entry.terminal}, {"trace", entry.trace}, {"date", entry.date}, {"transType", entry.tradeType}};
    // An empty batch is left out, and a missing one reads back as empty, so the entry compares
    // equal after a round trip.
    if (!entry.batch.empty()) item["batch"] = entry.batch;
    return item;
}

// The entries kept (of the reader only, when one is given), each request once (the same reader,
// trace and date are one request), at most `most` of them; `rest` counts the items past them
// (of that reader).
Entries unsettledOf(const platform::Json* stored, size_t most, size_t* rest = nullptr,
                    const std::string* terminal = nullptr) {
    Entries entries;
    if (!stored || !stored->is_array()) return entries;
    std::set<std::tuple<std::string, int32_t, std::string>> seen;
    for (auto at = stored->begin(); at != stored->end(); ++at) {
        const auto& item = *at;
        if (!item.is_object()) continue;
        // An item with no terminal text counts as belonging to the reader with the empty name.
        if (terminal && TradeFields::text(item, "terminal").value_or("") != *terminal) continue;
        // The bound is tested before the item's trace and before duplicates, so the count past it
        // takes in items that would not have become entries.
        if (entries.size() == most) {
            if (rest && terminal) {
                ++*rest;  // another reader's may follow: each of this one's is counted
                continue;
            }
            // With 103 distinct valid items and a bound of 100, the loop stops at index 100 and
            // the count is 3.
            if (rest) *rest = static_cast<size_t>(std::distance(at, stored->end()));
            break;
        }
        const auto trace = TradeFields::trace(item, "trace");
        if (!trace) continue;
        UnsettledServices::Entry entry{TradeFields::text(item, "terminal").value_or(""), *trace,
                                       TradeFields::text(item, "date").value_or(""),
                                       TradeFields::integer(item, "transType"),
                                       TradeFields::text(item, "batch").value_or("")};
        // The first of several equal requests wins. The same reader and trace under two dates stay
        // two entries.
        if (seen.emplace(entry.terminal, entry.trace, entry.date).second) entries.push_back(std::move(entry));
    }
    return entries;
}

Entries unsettledOf(const std::optional<platform::Json>& stored) {
    // Edits must see every entry: with the reading bound here, a rewrite would drop those past it.
    return unsettledOf(stored ? &*stored : nullptr, SIZE_MAX);
}

// One read-change-write of the store, refused while it cannot be read.
bool changeUnsettled(const std::function<void(Entries&)>& edit) {
    const bool kept = platform::UserDefaults::standard().update(
        UnsettledServices::kDefaultsKey, [&](const auto& stored) -> std::optional<platform::Json> {
            auto entries = unsettledOf(stored);
            edit(entries);
            // Both sides are parsed lists, so an edit that changes nothing hands back the stored
            // value untouched, with any items the parse skips. A real change writes the parsed
            // entries only, and skipped items go.
            if (entries == unsettledOf(stored)) return stored;
            if (entries.empty()) return std::nullopt;  // the key is removed
            platform::Json list = platform::Json::array();
            for (const auto& entry : entries) list.push_back(unsettledToJson(entry));
            return list;
        });
    if (!kept) AbstractTrade::log().log("the unsettled services could not be kept on disk");
    return kept;
}

}  // namespace

std::optional<UnsettledServices::Read> UnsettledServices::read() {
    Read read;
    const bool readable = platform::UserDefaults::standard().readValue(
        kDefaultsKey, [&](const platform::Json* stored) { read.entries = unsettledOf(stored, kMostKept, &read.pastBound); });
    // A store that cannot be read gives no value, which callers can tell from an empty list.
    if (!readable) return std::nullopt;
    return read;
}

std::optional<UnsettledServices::Read> UnsettledServices::read(const std::string& terminal) {
    Read read;
    const bool readable = platform::UserDefaults::standard().readValue(kDefaultsKey, [&](const platform::Json* stored) {
        read.entries = unsettledOf(stored, kMostKept, &read.pastBound, &terminal);
    });
    if (!readable) return std::nullopt;
    return read;
}

std::optional<Entries> UnsettledServices::entries() {
    auto kept = read();
    if (!kept) return std::nullopt;
    return std::move(kept->entries);
}

bool UnsettledServices::keep(const Entry& entry) {
    if (!TradeFields::traceInRange(entry.trace)) return false;
    bool full = false;
    const bool kept = changeUnsettled([&](Entries& entries) {
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const Entry& kept) {
            return kept.terminal == entry.terminal && kept.trace == entry.trace;
        });
        const auto sameReader = std::count_if(entries.begin(), entries.end(),
                                              [&](const Entry& kept) { return kept.terminal == entry.terminal; });
        // With 99 entries of this reader the new one becomes the 100th; with 100 it is refused.
        // One already known is accepted even then, and the kept entry stays as it was.
        full = !known && static_cast<size_t>(sameReader) >= kMostKept;
        if (!known && !full) entries.push_back(entry);
    });
    if (full) AbstractTrade::log().log("%zu services of the reader are unsettled already: no other is sent", kMostKept);
    // A refused entry leaves the list unchanged, so the store's own result cannot tell of the
    // refusal.
    return kept && !full;
}

bool UnsettledServices::forget(const std::string& terminal, int32_t trace) {
    return changeUnsettled([&](Entries& entries) {
        // Entries are matched without their date, so several dates of one trace go together.
        std::erase_if(entries, [&](const Entry& kept) { return kept.terminal == terminal && kept.trace == trace; });
    });
}

bool UnsettledServices::sendToBack(const std::string& terminal, int32_t trace) {
    return changeUnsettled([&](Entries& entries) {
        // Entries that do not match stay in front in their order: traces 1, 2, 3 with 1 sent back
        // become 2, 3, 1.
        std::stable_partition(entries.begin(), entries.end(), [&](const Entry& kept) {
            return kept.terminal != terminal || kept.trace != trace;
        });
    });
}

}  // namespace pos
