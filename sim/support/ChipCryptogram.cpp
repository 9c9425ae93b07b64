/*
 * Derives a card's key from its number and computes the request and issuer cryptograms with it.
 * Both cryptogram methods start from cardKey, so a number it refuses yields no cryptogram either.
 * Nothing depends on earlier calls, so two sides agree when they pass the same number, tag values
 * and answer code.
 */
#include "sim/support/ChipCryptogram.h"

#include "sim/support/TripleDes.h"

namespace sim {

namespace {

// Expects digits only, which cardKey checks first; "12" packs into the byte 0x12.
platform::Bytes bcd(const std::string& digits) {
    platform::Bytes out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(((digits[i] - '0') << 4) | (digits[i + 1] - '0')));
    return out;
}

bool allDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

}  // namespace

const std::vector<std::string>& ChipCryptogram::signedTags() {
    static const std::vector<std::string> tags = {"9F02", "9F03", "9F1A", "95", "5F2A", "9A",
                                                  "9C",   "9F37", "82",   "9F36", "9F10"};
    return tags;
}

platform::Bytes ChipCryptogram::issuerMasterKey() {
    return {0x4D, 0x6F, 0x72, 0x76, 0x61, 0x6E, 0x74, 0x61, 0x49, 0x73, 0x73, 0x75, 0x65, 0x72, 0x4B, 0x31};
}

std::optional<platform::Bytes> ChipCryptogram::cardKey(const std::string& pan) {
    if (pan.size() < 16 || !allDigits(pan)) return std::nullopt;
    // Sixteen digits pack into 8 bytes, one cipher block; a 19-digit number loses its first three.
    // The complement, 0xED for 0x12, gives the second key half a different input.
    const Bytes left = bcd(pan.substr(pan.size() - 16));
    Bytes right = left;
    for (uint8_t& b : right) b = static_cast<uint8_t>(~b);
    auto a = TripleDes::encrypt(issuerMasterKey(), left);
    auto b = TripleDes::encrypt(issuerMasterKey(), right);
    if (!a || !b) return std::nullopt;
    a->insert(a->end(), b->begin(), b->end());
    return a;
}

std::optional<platform::Bytes> ChipCryptogram::requestCryptogram(const std::string& pan, const TagValues& tags) {
    auto key = cardKey(pan);
    if (!key) return std::nullopt;
    Bytes data;
    // The order comes from this list, not from the map, whose text order puts 82 before 9F02 and
    // would change the MAC.
    for (const std::string& tag : signedTags()) {
        auto found = tags.find(tag);
        if (found != tags.end()) data.insert(data.end(), found->second.begin(), found->second.end());
    }
    return TripleDes::chainedMac(*key, data);
}

std::optional<platform::Bytes> ChipCryptogram::issuerAuthentication(const std::string& pan,
                                                                    const Bytes& requestCryptogram,
                                                                    const std::string& answerCode) {
    auto key = cardKey(pan);
    if (!key || requestCryptogram.size() != 8 || answerCode.size() != 2) return std::nullopt;
    Bytes block = requestCryptogram;
    // XOR with the zero padding would leave the other six bytes as they are, so only two are
    // touched: code "00" turns 12 34 into 22 04.
    block[0] ^= static_cast<uint8_t>(answerCode[0]);
    block[1] ^= static_cast<uint8_t>(answerCode[1]);
    auto mac = TripleDes::encrypt(*key, block);
    if (!mac) return std::nullopt;
    mac->push_back(static_cast<uint8_t>(answerCode[0]));
    mac->push_back(static_cast<uint8_t>(answerCode[1]));
    return mac;
}

}  // namespace sim
