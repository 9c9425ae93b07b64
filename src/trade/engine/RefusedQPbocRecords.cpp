#include "trade/engine/RefusedQPbocRecords.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Algorithm.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

namespace {

using platform::Json;

// Unknown or invalid card, lost, stolen, short of funds, expired.
constexpr std::array<const char*, 5> kRefusedForGood = {"14", "41", "43", "51", "54"};

// What an earlier release kept of a record beside what the screen shows.
constexpr std::array<const char*, 3> kCardDataFields = {"pan", "panSn", "record"};

void putText(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

std::optional<std::string> keptTextOf(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// As the screen shows a card number: the first six and last four digits of a bank card's, the
// last four of another length's, nothing of anything else. Masking a masked number keeps it.
std::optional<std::string> maskedPanOf(const std::optional<std::string>& pan) {
    if (!pan) return std::nullopt;
    if (auto masked = Algorithm::maskPan(*pan)) return masked;
    const bool lastFourDigits = pan->size() > 4 && std::all_of(pan->end() - 4, pan->end(), isDigit);
    if (lastFourDigits) return "****" + pan->substr(pan->size() - 4);
    return std::nullopt;
}

// The masked number of an entry of either shape (an earlier release kept the clear one).
std::optional<std::string> keptMaskedPan(const Json& entry) {
    if (auto masked = keptTextOf(entry, "maskedPan")) return maskedPanOf(masked);
    return maskedPanOf(keptTextOf(entry, "pan"));
}

Json entryOf(const std::optional<std::string>& maskedPan, const std::optional<std::string>& amount,
             const std::optional<std::string>& date, const std::optional<std::string>& time, const std::string& code) {
    Json entry = Json::object();
    putText(entry, "maskedPan", maskedPan);
    putText(entry, "amount", amount);
    putText(entry, "date", date);
    putText(entry, "time", time);
    entry["code"] = code;
    return entry;
}

// The entry as this release keeps it, of an entry of either shape.
Json entryWithoutCardData(const Json& kept) {
    return entryOf(keptMaskedPan(kept), keptTextOf(kept, "amount"), keptTextOf(kept, "date"),
                   keptTextOf(kept, "time"), keptTextOf(kept, "code").value_or(""));
}

bool holdsCardData(const Json& entry) {
    return entry.is_object() && std::any_of(kCardDataFields.begin(), kCardDataFields.end(),
                                            [&](const char* field) { return entry.contains(field); });
}

// One record is one card's approval of an amount at a date and time.
bool sameRecord(const Json& kept, const Json& entry) {
    return kept.is_object() && keptMaskedPan(kept) == keptTextOf(entry, "maskedPan") &&
           keptTextOf(kept, "amount") == keptTextOf(entry, "amount") &&
           keptTextOf(kept, "date") == keptTextOf(entry, "date") && keptTextOf(kept, "time") == keptTextOf(entry, "time");
}

// The text value of each `"field":"..."` in the bytes, overwritten in place by `mask` (the bytes
// keep their length, so a journal's records keep their places); a value cut off by the end of
// the bytes is masked as far as it goes. True when anything changed.
bool maskFieldValues(std::string& bytes, const std::string& field, char (*mask)(size_t at, size_t length, char c)) {
    const std::string name = '"' + field + '"';
    bool changed = false;
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        size_t i = at + name.size();
        const auto skipSpace = [&] {
            while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\t' || bytes[i] == '\r')) ++i;
        };
        skipSpace();
        if (i >= bytes.size() || bytes[i] != ':') continue;
        ++i;
        skipSpace();
        if (i >= bytes.size() || bytes[i] != '"') continue;
        const size_t begin = ++i;
        while (i < bytes.size() && bytes[i] != '"') i += bytes[i] == '\\' ? 2 : 1;
        const size_t end = std::min(i, bytes.size());
        for (size_t k = begin; k < end; ++k) {
            const char masked = mask(k - begin, end - begin, bytes[k]);
            changed = changed || masked != bytes[k];
            bytes[k] = masked;
        }
    }
    return changed;
}

// The card number as the screen shows it: the first six and last four digits of a bank card's.
char maskedPanDigit(size_t at, size_t length, char c) {
    const bool shown = length >= 13 && (at < 6 || at + 4 >= length);
    return shown || !isDigit(c) ? c : '*';
}

char zeroed(size_t, size_t, char c) { return c == '\\' ? c : '0'; }

// Sums (mod 10) of the digits before a position, each kept by the digits' parity, as they stand
// and doubled as the Luhn sum doubles every second digit from the right: the check of any window
// of digits then costs two of them.
struct LuhnPrefix {
    std::array<uint8_t, 2> plain{};
    std::array<uint8_t, 2> doubled{};
};

LuhnPrefix afterDigit(LuhnPrefix prefix, size_t at, char c) {
    const int digit = c - '0';
    const int twice = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    prefix.plain[at % 2] = static_cast<uint8_t>((prefix.plain[at % 2] + digit) % 10);
    prefix.doubled[at % 2] = static_cast<uint8_t>((prefix.doubled[at % 2] + twice) % 10);
    return prefix;
}

// A card number's check digit holds for the digits in [start, end): the Luhn sum of the last
// digit as it stands, every second one before it doubled, ends in zero.
bool luhnHolds(const LuhnPrefix& atStart, const LuhnPrefix& atEnd, size_t end) {
    const size_t last = (end - 1) % 2;
    const int sum = atEnd.plain[last] - atStart.plain[last] + atEnd.doubled[1 - last] - atStart.doubled[1 - last] + 20;
    return sum % 10 == 0;
}

bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Damage can cut or garble the name before a card number, so the bytes are searched without
// names: each 13-19 digits that could be a card number (no number starts with 0, and the check
// digit holds), wherever it stands in a longer run of digits or hex, is masked as the screen
// shows one, in place; where a track's separator ("D" or "d" in a record's hex, "=" in text)
// follows it, the expiry, service code and issuer's data after it (at most 24 hex digits) are
// zeroed too. True when anything changed.
bool maskCardNumbers(std::string& bytes) {
    constexpr size_t kShortest = 13, kLongest = 19, kTrackAfterNumber = 24;
    std::vector<bool> starred(bytes.size()), zeroedTrack(bytes.size());
    bool found = false;
    for (size_t run = 0; run < bytes.size();) {
        if (!isDigit(bytes[run])) {
            ++run;
            continue;
        }
        std::array<LuhnPrefix, kLongest + 1> prefixes{};  // at the last kLongest + 1 positions
        LuhnPrefix prefix;
        size_t end = run;
        while (end < bytes.size() && isDigit(bytes[end])) {
            prefix = afterDigit(prefix, end, bytes[end]);
            ++end;
            prefixes[(end - run) % prefixes.size()] = prefix;
            for (size_t length = kShortest; length <= kLongest && length <= end - run; ++length) {
                const size_t start = end - length;
                if (bytes[start] == '0' || !luhnHolds(prefixes[(start - run) % prefixes.size()], prefix, end)) continue;
                found = true;
                std::fill(starred.begin() + static_cast<std::ptrdiff_t>(start + 6),
                          starred.begin() + static_cast<std::ptrdiff_t>(end - 4), true);
                if (end == bytes.size() || (bytes[end] != 'D' && bytes[end] != 'd' && bytes[end] != '=')) continue;
                for (size_t at = end + 1; at < bytes.size() && at <= end + kTrackAfterNumber && isHexDigit(bytes[at]); ++at)
                    zeroedTrack[at] = true;
            }
        }
        run = end;
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (starred[at]) bytes[at] = '*';
        else if (zeroedTrack[at]) bytes[at] = '0';
    }
    return found;
}

// An earlier release's copies of damaged settings (the file's and its journal's, kept for the
// operator or a maintainer to read what was lost) may hold refused records with the card number
// and the record's bytes, track 2 among them. They are kept, readable as before, with the number
// masked and the record's bytes and sequence number zeroed.
bool scrubCardData(std::string& bytes) {
    bool changed = maskFieldValues(bytes, "pan", maskedPanDigit);
    changed = maskFieldValues(bytes, "record", zeroed) || changed;
    changed = maskFieldValues(bytes, "panSn", zeroed) || changed;
    return maskCardNumbers(bytes) || changed;
}

// The list written again without the card data an earlier release kept in it, leaving no copy
// of it in the store's files. True when the list holds none (now or already).
bool dropCardDataFromList(platform::UserDefaults& defaults) {
    const auto stored = defaults.lookUp(RefusedQPbocRecords::kKey);
    if (!stored.readable) return false;
    if (!stored.value || !stored.value->is_array() ||
        std::none_of(stored.value->begin(), stored.value->end(), holdsCardData))
        return true;
    return defaults.rewrite(RefusedQPbocRecords::kKey, [](const std::optional<Json>& kept) -> std::optional<Json> {
        if (!kept || !kept->is_array()) return kept;
        Json list = Json::array();
        for (const auto& entry : *kept)
            if (entry.is_object()) list.push_back(entryWithoutCardData(entry));
        return list;
    });
}

}  // namespace

bool RefusedQPbocRecords::refusesForGood(const std::string& code) {
    return std::any_of(kRefusedForGood.begin(), kRefusedForGood.end(), [&](const char* c) { return code == c; });
}

bool RefusedQPbocRecords::keep(const KLC_QPOBCReadRecord& record, const std::string& code) {
    const Json entry = entryOf(maskedPanOf(record.pan), record.amount, record.date, record.time, code);
    auto& defaults = platform::UserDefaults::standard();
    size_t dropped = 0;
    const bool kept = defaults.update(kKey, [&](const std::optional<Json>& stored) {
        dropped = 0;
        Json list = stored && stored->is_array() ? *stored : Json::array();
        for (const auto& kept : list)
            if (sameRecord(kept, entry)) return std::optional<Json>(list);
        list.insert(list.begin(), entry);
        while (list.size() > kKept) {
            list.erase(list.end() - 1);
            ++dropped;
        }
        return std::optional<Json>(list);
    });
    if (!kept || dropped == 0) return kept;
    AbstractTrade::log().log("%zu refused offline records past the %zu kept went from the list", dropped, kKept);
    return defaults.update(kPastBoundKey, [&](const std::optional<Json>& count) {
        const int64_t before = count && count->is_number_integer() ? count->get<int64_t>() : 0;
        return std::optional<Json>(before + static_cast<int64_t>(dropped));
    });
}

int64_t RefusedQPbocRecords::pastBound() {
    const auto count = platform::UserDefaults::standard().value(kPastBoundKey);
    return count && count->is_number_integer() ? std::max<int64_t>(0, count->get<int64_t>()) : 0;
}

std::vector<RefusedQPbocRecords::Refused> RefusedQPbocRecords::all() {
    std::vector<Refused> refused;
    const auto stored = platform::UserDefaults::standard().value(kKey);
    if (!stored || !stored->is_array()) return refused;
    for (const auto& entry : *stored) {
        if (!entry.is_object()) continue;
        if (refused.size() == kKept) break;
        Refused one;
        one.record.amount = keptTextOf(entry, "amount");
        one.record.pan = keptMaskedPan(entry);
        one.record.time = keptTextOf(entry, "time");
        one.record.date = keptTextOf(entry, "date");
        one.code = keptTextOf(entry, "code").value_or("");
        refused.push_back(std::move(one));
    }
    return refused;
}

bool RefusedQPbocRecords::dropCardData() {
    auto& defaults = platform::UserDefaults::standard();
    // The list first: once the copies are scrubbed they are not read again, and a copy kept aside
    // later holds what the store holds then.
    const bool listClean = dropCardDataFromList(defaults);
    const bool copiesClean = defaults.scrubKeptAside(scrubCardData, listClean);
    return listClean && copiesClean;
}

}  // namespace pos
