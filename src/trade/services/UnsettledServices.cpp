#include "trade/services/UnsettledServices.h"

#include <algorithm>
#include <functional>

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
    if (!entry.batch.empty()) item["batch"] = entry.batch;
    return item;
}

Entries unsettledOf(const std::optional<platform::Json>& stored) {
    Entries entries;
    if (!stored || !stored->is_array()) return entries;
    for (const auto& item : *stored) {
        if (!item.is_object()) continue;
        const auto trace = TradeFields::trace(item, "trace");
        if (!trace) continue;
        entries.push_back({TradeFields::text(item, "terminal").value_or(""), *trace,
                           TradeFields::text(item, "date").value_or(""), TradeFields::integer(item, "transType"),
                           TradeFields::text(item, "batch").value_or("")});
    }
    return entries;
}

// One read-change-write of the store, refused while it cannot be read.
bool changeUnsettled(const std::function<void(Entries&)>& edit) {
    const bool kept = platform::UserDefaults::standard().update(
        UnsettledServices::kDefaultsKey, [&](const auto& stored) -> std::optional<platform::Json> {
            auto entries = unsettledOf(stored);
            edit(entries);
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

std::optional<Entries> UnsettledServices::entries() {
    const auto stored = platform::UserDefaults::standard().lookUp(kDefaultsKey);
    if (!stored.readable) return std::nullopt;
    return unsettledOf(stored.value);
}

bool UnsettledServices::keep(const Entry& entry) {
    if (!TradeFields::traceInRange(entry.trace)) return false;
    return changeUnsettled([&](Entries& entries) {
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const Entry& kept) {
            return kept.terminal == entry.terminal && kept.trace == entry.trace;
        });
        if (!known) entries.push_back(entry);
    });
}

bool UnsettledServices::forget(const std::string& terminal, int32_t trace) {
    return changeUnsettled([&](Entries& entries) {
        std::erase_if(entries, [&](const Entry& kept) { return kept.terminal == terminal && kept.trace == trace; });
    });
}

}  // namespace pos
