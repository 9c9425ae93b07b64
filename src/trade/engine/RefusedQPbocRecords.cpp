#include "trade/engine/RefusedQPbocRecords.h"

#include <algorithm>
#include <array>

#include "core/StringUtil.h"
#include "platform/foundation/UserDefaults.h"

namespace pos {

namespace {

using platform::Json;

// Unknown or invalid card, lost, stolen, short of funds, expired.
constexpr std::array<const char*, 5> kRefusedForGood = {"14", "41", "43", "51", "54"};

void putText(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

std::optional<std::string> keptTextOf(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

Json entryOf(const KLC_QPOBCReadRecord& record, const std::string& code) {
    Json entry = Json::object();
    entry["record"] = StringUtil::nsdata2HexStr(record.record.value_or(platform::Bytes{}));
    putText(entry, "amount", record.amount);
    putText(entry, "pan", record.pan);
    putText(entry, "panSn", record.panSn);
    putText(entry, "time", record.time);
    putText(entry, "date", record.date);
    entry["code"] = code;
    return entry;
}

}  // namespace

bool RefusedQPbocRecords::refusesForGood(const std::string& code) {
    return std::any_of(kRefusedForGood.begin(), kRefusedForGood.end(), [&](const char* c) { return code == c; });
}

bool RefusedQPbocRecords::keep(const KLC_QPOBCReadRecord& record, const std::string& code) {
    const Json entry = entryOf(record, code);
    return platform::UserDefaults::standard().update(kKey, [&](const std::optional<Json>& stored) {
        Json list = stored && stored->is_array() ? *stored : Json::array();
        for (const auto& kept : list)
            if (kept.is_object() && keptTextOf(kept, "record") == keptTextOf(entry, "record")) return std::optional<Json>(list);
        list.insert(list.begin(), entry);
        while (list.size() > kKept) list.erase(list.end() - 1);
        return std::optional<Json>(list);
    });
}

std::vector<RefusedQPbocRecords::Refused> RefusedQPbocRecords::all() {
    std::vector<Refused> refused;
    const auto stored = platform::UserDefaults::standard().value(kKey);
    if (!stored || !stored->is_array()) return refused;
    for (const auto& entry : *stored) {
        if (!entry.is_object()) continue;
        Refused one;
        if (const auto hex = keptTextOf(entry, "record")) one.record.record = StringUtil::hexStr2NSData(*hex);
        one.record.amount = keptTextOf(entry, "amount");
        one.record.pan = keptTextOf(entry, "pan");
        one.record.panSn = keptTextOf(entry, "panSn");
        one.record.time = keptTextOf(entry, "time");
        one.record.date = keptTextOf(entry, "date");
        one.code = keptTextOf(entry, "code").value_or("");
        refused.push_back(std::move(one));
    }
    return refused;
}

}  // namespace pos
