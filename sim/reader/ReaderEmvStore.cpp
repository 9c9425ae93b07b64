/*
 * Turns a set command's items into parameter-set and key records and holds them in two vectors, in
 * the order they were first stored. Parsing touches no store: a caller gets a record from aidFrom
 * or caKeyFrom, checks that there is one, and hands it to storeAid or storeKey. Values are not
 * interpreted; the length of the one-byte items is all that is checked.
 */
#include "sim/reader/ReaderEmvStore.h"

#include <algorithm>

#include "sim/reader/ReaderTlv.h"

namespace sim {

namespace {

using Items = ReaderEmvStore::Items;

std::optional<platform::Bytes> optionalItem(const Items& items, std::string_view tag) {
    const auto found = items.find(ReaderTlv::hex(tag));
    if (found == items.end()) return std::nullopt;
    return found->second;
}

// A one-byte item every set command carries.
std::optional<uint8_t> byteItem(const Items& items, std::string_view tag) {
    const auto value = optionalItem(items, tag);
    // An empty or two-byte value counts as missing, so reading [0] below stays within bounds.
    if (!value || value->size() != 1) return std::nullopt;
    return (*value)[0];
}

}  // namespace

std::optional<ReaderEmvStore::Aid> ReaderEmvStore::aidFrom(const Items& items) {
    const auto type = byteItem(items, "ff5c");
    const auto indicator = byteItem(items, "ff5d");
    const auto percentMax = byteItem(items, "ff64");
    const auto percent = byteItem(items, "ff65");
    if (!type || !indicator || !percentMax || !percent) return std::nullopt;
    Aid aid;
    aid.type = *type;
    // The optional items cannot fail the parse: a command without 9F06 still gives a set, one
    // whose aid is absent.
    aid.version = optionalItem(items, "ff69");
    aid.aid = optionalItem(items, "9f06");
    aid.selectionIndicator = *indicator;
    aid.appVersion = optionalItem(items, "9f09");
    aid.tacDefault = optionalItem(items, "ff60");
    aid.tacOnline = optionalItem(items, "ff61");
    aid.tacDenial = optionalItem(items, "ff62");
    aid.floorLimit = optionalItem(items, "9f1b");
    aid.randomThreshold = optionalItem(items, "ff63");
    aid.randomPercentMax = *percentMax;
    aid.randomPercent = *percent;
    aid.ddol = optionalItem(items, "ff66");
    return aid;
}

std::optional<ReaderEmvStore::CaKey> ReaderEmvStore::caKeyFrom(const Items& items) {
    const auto type = byteItem(items, "ff57");
    const auto index = byteItem(items, "ff59");
    if (!type || !index) return std::nullopt;
    CaKey key;
    key.type = *type;
    key.index = *index;
    key.rid = optionalItem(items, "ff5a");
    key.expiry = optionalItem(items, "ff5b");
    key.modulus = optionalItem(items, "ff58");
    key.exponent = optionalItem(items, "ff68");
    key.hash = optionalItem(items, "ff67");
    key.version = optionalItem(items, "ff6a");
    return key;
}

void ReaderEmvStore::storeAid(Aid aid) {
    // Two absent AIDs compare equal, so a set without one replaces an earlier set without one.
    // Replacing keeps the set's place in the vector.
    const auto same = std::find_if(aids_.begin(), aids_.end(), [&](const Aid& held) { return held.aid == aid.aid; });
    if (same != aids_.end()) {
        *same = std::move(aid);
    } else {
        aids_.push_back(std::move(aid));
    }
}

bool ReaderEmvStore::deleteAid(const Bytes& aid) {
    // An absent AID equals no given value, not even an empty one, so a set stored without 9F06 is
    // not removed here.
    return std::erase_if(aids_, [&](const Aid& held) { return held.aid == aid; }) > 0;
}

void ReaderEmvStore::clearAids() { aids_.clear(); }

void ReaderEmvStore::storeKey(CaKey key) {
    // The index alone does not identify a key: index 1 under two RIDs makes two entries.
    const auto same = std::find_if(keys_.begin(), keys_.end(),
                                   [&](const CaKey& held) { return held.rid == key.rid && held.index == key.index; });
    if (same != keys_.end()) {
        *same = std::move(key);
    } else {
        keys_.push_back(std::move(key));
    }
}

bool ReaderEmvStore::deleteKey(const std::optional<Bytes>& rid, uint8_t index) {
    // Unlike deleteAid, this accepts std::nullopt, which removes the key stored without an RID.
    return std::erase_if(keys_, [&](const CaKey& held) { return held.rid == rid && held.index == index; }) > 0;
}

void ReaderEmvStore::clearKeys() { keys_.clear(); }

}  // namespace sim
