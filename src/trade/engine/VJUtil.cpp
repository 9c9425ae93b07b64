/*
 * Turns hexadecimal download text into reader records, chip elements into bytes for the host, and
 * card and amount texts into their padded or pointed forms. A download is first split by its outer
 * lengths, then each body is parsed as a TLV list and mapped to an AID or key record. Amounts stay
 * digit strings, with the point taken out and put back before the last two, so no rounding enters.
 * Nothing is kept between calls.
 */
#include "trade/engine/VJUtil.h"

#include <algorithm>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"

namespace pos {

namespace {

constexpr size_t kTagSize = 4;
constexpr size_t kLongestTypedAmount = 9;  // 999999.99

// An absent element gives none, which keeps it apart from one with an empty value. The tag is
// dereferenced unchecked: tagHex must be valid hexadecimal, as the literals below are.
std::optional<std::string> hexOf(const TLVDictionary& elements, std::string_view tagHex) {
    const auto found = elements.find(*StringUtil::hexStr2NSData(tagHex));
    if (found == elements.end()) return std::nullopt;
    return StringUtil::nsdata2HexStr(found->second);
}

uint8_t firstByteOf(const TLVDictionary& elements, std::string_view tagHex) {
    const auto found = elements.find(*StringUtil::hexStr2NSData(tagHex));
    return found == elements.end() ? 0 : VJUtil::getByteFromNSdata(found->second);
}

// The record's own 4-byte tag serves as the version, as 8 hexadecimal digits; the parameters come
// from the body, and missing ones do not reject the record.
KLC_AID aidFrom(const TlvWapper& record, const TLVDictionary& elements) {
    KLC_AID aid;
    aid.aidType = 2;
    aid.asi = firstByteOf(elements, "df01");
    aid.randomPerMax = firstByteOf(elements, "df16");
    aid.randomPer = firstByteOf(elements, "df17");
    aid.aidVersion = record.tag;
    aid.aid = hexOf(elements, "9f06");
    aid.appVer = hexOf(elements, "9f08");
    aid.TACDefault = hexOf(elements, "df11");
    aid.TACOnline = hexOf(elements, "df12");
    aid.TACDenial = hexOf(elements, "df13");
    aid.floorLmt = hexOf(elements, "9f1b");
    aid.randomLmt = hexOf(elements, "df15");
    aid.DDOL = hexOf(elements, "df14");
    return aid;
}

KLC_PublickKey publicKeyFrom(const TlvWapper& record, const TLVDictionary& elements) {
    KLC_PublickKey key;
    key.pubKeyType = 0;
    key.pubKeyIndex = firstByteOf(elements, "9f22");
    key.rid = hexOf(elements, "9f06");
    key.expireDate = hexOf(elements, "df05");
    key.mod = hexOf(elements, "df02");
    key.exp = hexOf(elements, "df04");
    key.hash = hexOf(elements, "df06");
    key.publicVersion = record.tag;
    return key;
}

// Each record whose body parses as a TLV list, turned into a reader record.
template <typename Record, typename Make>
std::vector<Record> recordsOf(std::string_view hexText, Make make) {
    std::vector<Record> records;
    for (const TlvWapper& record : VJUtil::getTlvWapperArray(hexText)) {
        TLVDictionary elements;
        if (!StringUtil::parseTLV(record.content, elements)) continue;
        records.push_back(make(record, elements));
    }
    return records;
}

}  // namespace

std::vector<TlvWapper> VJUtil::getTlvWapperArray(std::string_view hexText) {
    std::vector<TlvWapper> records;
    const std::optional<Bytes> data = StringUtil::hexStr2NSData(hexText);
    if (!data) return records;
    platform::ByteCursor cursor(*data);
    while (!cursor.atEnd() && records.size() < kMaxRecords) {
        // A record with a 3-byte body takes 9 bytes: 4 of tag, 2 of length (0003) and 3 of body;
        // the next starts right after.
        const auto tag = cursor.bytes(kTagSize);
        const auto length = cursor.u16be();
        const auto body = length ? cursor.bytes(*length) : std::nullopt;
        // Stops rather than skips: after a short read there is no known start for a next record.
        // Those already read are kept.
        if (!tag || !body) break;
        records.push_back({StringUtil::nsdata2HexStr(*tag), static_cast<int32_t>(*length), *body});
    }
    return records;
}

std::vector<KLC_AID> VJUtil::getAIDDicWapper(std::string_view hexText) { return recordsOf<KLC_AID>(hexText, aidFrom); }

std::vector<KLC_PublickKey> VJUtil::getPublicKeyDicWapper(std::string_view hexText) {
    return recordsOf<KLC_PublickKey>(hexText, publicKeyFrom);
}

uint8_t VJUtil::getByteFromNSdata(const Bytes& data) { return data.empty() ? 0 : data.front(); }

std::optional<Bytes> VJUtil::dic2Data(const TLVDictionary& elements) {
    const Bytes panSequence = *StringUtil::hexStr2NSData("5f34");
    const Bytes track2Equivalent = *StringUtil::hexStr2NSData("57");
    platform::ByteWriter writer;
    for (const auto& [tag, value] : elements) {
        // Comes before the size check, so a long value under these two tags does not fail the
        // whole result.
        if (tag == panSequence || tag == track2Equivalent) continue;
        // One length byte holds at most 255; a 256-byte value would be written with length 0 and
        // shift the reading of all that follows.
        if (value.size() > 0xFF) return std::nullopt;
        writer.append(tag);
        writer.u8(static_cast<uint8_t>(value.size()));
        writer.append(value);
    }
    return writer.take();
}

std::string VJUtil::encodeCard(std::string_view pan) {
    constexpr size_t kWidth = 16;
    if (pan.size() > kWidth) return std::string(pan.substr(pan.size() - kWidth));
    return std::string(kWidth - pan.size(), '0') + std::string(pan);
}

std::string VJUtil::encodeAmount(std::string_view amount) {
    constexpr size_t kWidth = 12;
    const std::string digits = removePoints(amount);
    // Twelve is a least width: longer digits come back uncut, since cutting would give another
    // amount. "12.34" gives "000000001234".
    if (digits.size() >= kWidth) return digits;
    return std::string(kWidth - digits.size(), '0') + digits;
}

std::string VJUtil::addPointer(const std::optional<std::string>& cents) {
    if (!cents) return "0";
    return withPointBeforeLastTwo(*cents);
}

std::string VJUtil::cutPointer(std::string_view yuan) {
    std::string text(yuan);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.erase(point, 1);
    return text;
}

std::string VJUtil::removeYear2Num(std::string_view date) {
    return std::string(date.size() == 8 ? date.substr(2) : date);
}

std::string VJUtil::divLastNum(std::string_view amount) {
    if (amount == "0.00" || amount.empty()) return "0.00";
    // Drops the last digit and moves the point: "12.34" becomes "12.3", then "123", then "1.23";
    // "0.05" becomes "00", is padded to "000" and gives "0.00".
    std::string digits = removePoints(amount.substr(0, amount.size() - 1));
    while (digits.size() < 3) digits.insert(0, "0");
    return withPointBeforeLastTwo(std::move(digits));
}

std::string VJUtil::addLastNum(std::string_view amount, std::string_view digit) {
    if (amount.size() >= kLongestTypedAmount) return std::string(amount);
    // "0.05" and "6" join to "0.056", then "0056", lose one zero to "056" and end as "0.56".
    std::string digits = removeAllPrefixZero(removePoints(std::string(amount) + std::string(digit)));
    while (digits.size() < 3) digits.insert(0, "0");
    return withPointBeforeLastTwo(std::move(digits));
}

// Three characters stay so that a digit is left of the point once it is set: "000" gives "0.00".
std::string VJUtil::removeAllPrefixZero(std::string_view digits) {
    while (digits.size() >= 4 && digits.front() == '0') digits.remove_prefix(1);
    return std::string(digits);
}

// Short texts are taken as cents: "5" gives ".05".
std::string VJUtil::withPointBeforeLastTwo(std::string digits) {
    while (digits.size() < 2) digits.insert(0, "0");
    digits.insert(digits.size() - 2, ".");
    return digits;
}

std::string VJUtil::removePoints(std::string_view text) {
    std::string digits(text);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    return digits;
}

}  // namespace pos
