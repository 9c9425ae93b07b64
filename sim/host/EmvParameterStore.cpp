/*
 * Holds two in-memory lists of versioned records and hands them out in pages, where the last
 * version received is the starting point of the next request. Encoding takes two steps: tlvBody
 * turns a record into tagged values, and envelopeRecord puts the version and length in front of
 * that body. Nothing is locked here, so a caller that shares a store between threads must order
 * its own access.
 */
#include "sim/host/EmvParameterStore.h"

#include <algorithm>

namespace sim {

namespace {

using Bytes = platform::Bytes;

// Writes the shortest length form that fits: one byte up to 127, 81 and one byte up to 255,
// otherwise 82 and two bytes, high byte first. A value of 144 bytes gets the length 81 90. The
// last form holds at most 65535.
void appendTlv(Bytes& out, const Bytes& tag, const Bytes& value) {
    out.insert(out.end(), tag.begin(), tag.end());
    if (value.size() < 0x80) {
        out.push_back(static_cast<uint8_t>(value.size()));
    } else if (value.size() <= 0xFF) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(value.size() >> 8));
        out.push_back(static_cast<uint8_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

// Records made here differ only in version and identifier; the other settings are shared.
AidRecord aid(int version, Bytes identifier) {
    AidRecord record;
    record.version = version;
    record.aid = std::move(identifier);
    record.appVersion = {0x00, 0x20};
    record.selection = 0x00;
    record.tacDefault = {0xD8, 0x40, 0x00, 0xA8, 0x00};
    record.tacOnline = {0xD8, 0x40, 0x04, 0xF8, 0x00};
    record.tacDenial = {0x00, 0x10, 0x00, 0x00, 0x00};
    record.floorLimit = {0x00, 0x00, 0x00, 0x00};
    record.randomLimit = {0x00, 0x00, 0x00, 0x00};
    record.randomPercentMax = 0x63;
    record.randomPercent = 0x63;
    record.ddol = {0x9F, 0x37, 0x04};
    return record;
}

// The modulus and hash are filler repeated from the seed, not a working key: seed 0x11 gives 144
// bytes of 0x11 and a hash of 20 bytes of 0x4B.
CaKeyRecord caKey(int version, uint8_t index, uint8_t seed) {
    CaKeyRecord record;
    record.version = version;
    record.rid = {0xA0, 0x00, 0x00, 0x03, 0x33};
    record.index = index;
    record.expiry = {0x20, 0x30, 0x12, 0x31};
    record.modulus = Bytes(144, seed);  // 1152 bits: longer than one length byte can say
    record.exponent = {0x03};
    record.hash = Bytes(20, static_cast<uint8_t>(seed ^ 0x5A));
    return record;
}

template <typename Record>
std::vector<Record> after(const std::vector<Record>& records, int afterVersion, size_t count) {
    std::vector<Record> chosen;
    for (const auto& record : records)
        if (record.version > afterVersion) chosen.push_back(record);
    // Sorting has to come before the cut. Versions stored as 3, 1, 2 with a count of 2 must give 1
    // and 2; cutting first would give 3 and 1, and a caller going on from 3 would never get 2.
    // Paging this way also needs distinct versions, because the next request takes only those
    // strictly above the last.
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
    if (chosen.size() > count) chosen.resize(count);
    return chosen;
}

template <typename Record>
int highest(const std::vector<Record>& records) {
    // Starting from 0 makes an empty list report 0, and asking for records after 0 then covers
    // every positive version.
    int version = 0;
    for (const auto& record : records) version = std::max(version, record.version);
    return version;
}

}  // namespace

EmvParameterStore::EmvParameterStore() {
    aids_ = {aid(1, {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x01}), aid(2, {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x02}),
             aid(3, {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x03})};
    // A key's index runs one ahead of its version here (version 1 has index 2), so the two are not
    // interchangeable.
    caKeys_ = {caKey(1, 0x02, 0x11), caKey(2, 0x03, 0x22), caKey(3, 0x04, 0x33)};
}

void EmvParameterStore::setAids(std::vector<AidRecord> aids) { aids_ = std::move(aids); }

void EmvParameterStore::setCaKeys(std::vector<CaKeyRecord> keys) { caKeys_ = std::move(keys); }

int EmvParameterStore::aidVersion() const { return highest(aids_); }

int EmvParameterStore::caKeyVersion() const { return highest(caKeys_); }

std::vector<AidRecord> EmvParameterStore::aidsAfter(int afterVersion, size_t count) const {
    return after(aids_, afterVersion, count);
}

std::vector<CaKeyRecord> EmvParameterStore::caKeysAfter(int afterVersion, size_t count) const {
    return after(caKeys_, afterVersion, count);
}

Bytes EmvParameterStore::tlvBody(const AidRecord& record) {
    Bytes body;
    appendTlv(body, {0x9F, 0x06}, record.aid);
    // The braces wrap the single byte as a one-byte value, as appendTlv takes only byte strings.
    appendTlv(body, {0xDF, 0x01}, {record.selection});
    appendTlv(body, {0x9F, 0x08}, record.appVersion);
    appendTlv(body, {0xDF, 0x11}, record.tacDefault);
    appendTlv(body, {0xDF, 0x12}, record.tacOnline);
    appendTlv(body, {0xDF, 0x13}, record.tacDenial);
    appendTlv(body, {0x9F, 0x1B}, record.floorLimit);
    appendTlv(body, {0xDF, 0x15}, record.randomLimit);
    appendTlv(body, {0xDF, 0x16}, {record.randomPercentMax});
    appendTlv(body, {0xDF, 0x17}, {record.randomPercent});
    appendTlv(body, {0xDF, 0x14}, record.ddol);
    return body;
}

Bytes EmvParameterStore::tlvBody(const CaKeyRecord& record) {
    Bytes body;
    // 9F06 carries just the five-byte RID here, while in an AID body the same tag carries the full
    // identifier. The key is told apart within its RID by the index that follows.
    appendTlv(body, {0x9F, 0x06}, record.rid);
    appendTlv(body, {0x9F, 0x22}, {record.index});
    appendTlv(body, {0xDF, 0x05}, record.expiry);
    appendTlv(body, {0xDF, 0x02}, record.modulus);
    appendTlv(body, {0xDF, 0x04}, record.exponent);
    appendTlv(body, {0xDF, 0x06}, record.hash);
    return body;
}

Bytes EmvParameterStore::envelopeRecord(int version, const Bytes& body) {
    // The tag carries the version's decimal digits, so its hexadecimal text reads back as
    // the version.
    Bytes record(4, 0x00);
    int rest = version;
    // Fills the tag from its last byte, two decimal digits at a time: version 1234 gives 34, then
    // 12, then zeros, so the bytes are 00 00 12 34. The version must not be negative, and digits
    // beyond the eighth are dropped.
    for (int i = 3; i >= 0; --i) {
        const int pair = rest % 100;
        rest /= 100;
        record[static_cast<size_t>(i)] = static_cast<uint8_t>((pair / 10) << 4 | (pair % 10));
    }
    // Only the low 16 bits of the size are written, so a body must stay within 65535 bytes; 300
    // bytes become 01 2C.
    record.push_back(static_cast<uint8_t>(body.size() >> 8));
    record.push_back(static_cast<uint8_t>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

}  // namespace sim
