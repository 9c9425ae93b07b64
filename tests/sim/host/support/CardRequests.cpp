/*
 * Builds the JSON of card trades, with their enciphered and computed fields, and sends it to a
 * running host. A request starts in stripe() or chip(), gains its common keys in trade() and, for
 * some transaction types, more in serviceNeeds(); send() then signs it through macd(). The
 * constructor writes the three keys into the host's terminal entry, and both sides must hold the
 * same ones for a request to verify.
 */
#include "CardRequests.h"

#include <cctype>
#include <cstdio>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/EmvTlv.h"
#include "sim/host/HostCrypto.h"
#include "sim/support/ChipCryptogram.h"
#include "HostClient.h"

namespace simtest {

using sim::HostCrypto;

namespace {

platform::Bytes key(uint8_t seed) {
    platform::Bytes out(16);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + i * 17);
    return out;
}

// Zero-fills to whole 8-byte cipher blocks: 37 characters become 40 bytes, and a multiple of 8
// gains nothing.
platform::Bytes padded(const std::string& text) {
    platform::Bytes bytes(text.begin(), text.end());
    bytes.resize((bytes.size() + 7) / 8 * 8, 0x00);
    return bytes;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The terminal gets copies, so changing a public key member later alters only this side's
// requests. The host is held by reference and must outlive this object.
CardRequests::CardRequests(sim::PaymentHost& host) : trackKey(key(0x10)), pinKey(key(0x20)), macKey(key(0x30)), host_(host) {
    host.terminals().update(kSerial, [&](sim::Terminal& terminal) {
        terminal.trackKey = trackKey;
        terminal.pinKey = pinKey;
        terminal.macKey = macKey;
    });
}

std::string CardRequests::cents(int64_t amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(amount));
    return text;
}

platform::Json CardRequests::stripe(const sim::TestCard& card, const std::string& pin) const {
    const std::string track = card.pan + "=" + card.expiry + card.serviceCode + "0000000000";
    Json fields = {{"pan", card.pan}, {"track2", lower(HostCrypto::hex(*HostCrypto::encrypt(trackKey, padded(track))))}};
    if (!pin.empty()) {
        // PIN 123456 gives 06123456FFFFFFFF: a zero, the length as one digit, the PIN, then F up
        // to 16 hex digits. The XOR below ties the block to this pan.
        std::string field = "0" + std::to_string(pin.size()) + pin;
        field.resize(16, 'F');
        Bytes block = *HostCrypto::fromHex(field);
        const Bytes cardBlock = *HostCrypto::cardBlock(card.pan);
        for (size_t i = 0; i < 8; ++i) block[i] ^= cardBlock[i];
        fields["passwd"] = lower(HostCrypto::hex(*HostCrypto::encrypt(pinKey, block)));
    }
    return fields;
}

platform::Json CardRequests::chip(const sim::TestCard& card, const std::string& pin, int64_t chipAmount,
                                  bool rightCryptogram) const {
    // 9F02 packs the twelve digits into six bytes: 1234 is 00 00 00 00 12 34. chipAmount is
    // independent of the amount given to trade(), so the two can differ.
    sim::ChipCryptogram::TagValues tags = {
        {"9F02", *HostCrypto::fromHex(cents(chipAmount))}, {"9F03", Bytes(6, 0)}, {"9F1A", {0x01, 0x56}},
        {"95", Bytes(5, 0)}, {"5F2A", {0x01, 0x56}}, {"9A", {0x26, 0x12, 0x12}}, {"9C", {0x00}},
        {"9F37", {0x12, 0x34, 0x56, 0x78}}, {"82", {0x7C, 0x00}}, {"9F36", {0x00, 0x2A}},
        {"9F10", {0x07, 0x01, 0x01, 0x03, 0xA0, 0x00, 0x00}}, {"9F27", {0x80}}};
    Bytes cryptogram = *sim::ChipCryptogram::requestCryptogram(card.pan, tags);
    // Flipping one bit after the computation keeps length and layout intact, so only the
    // cryptogram's value is wrong.
    if (!rightCryptogram) cryptogram[7] ^= 0x01;
    // Tags go out in an order of their own: 9F26 first, the signed ones from the last backwards.
    Bytes data = sim::EmvTlv::element("9F26", cryptogram);
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        const Bytes element = sim::EmvTlv::element(tag->first, tag->second);
        data.insert(data.end(), element.begin(), element.end());
    }
    // EMVDataLen counts bytes, half the number of hex characters in EMVData.
    Json fields = {{"pan", card.pan},
                   {"EMVCardNo", "0" + card.panSequence},
                   {"track2", card.pan + "=" + card.expiry + card.serviceCode},
                   {"EMVData", lower(HostCrypto::hex(data))},
                   {"EMVDataLen", data.size()}};
    if (!pin.empty()) fields["passwd"] = stripe(card, pin)["passwd"];
    return fields;
}

platform::Json CardRequests::trade(Json fields, int transType, int64_t trace, int64_t amount) {
    fields["trans_type"] = transType;
    fields["trace"] = trace;
    fields["invoice"] = trace;
    fields["lBatchNo"] = "000001";
    if (amount >= 0) fields["amount"] = cents(amount);
    return fields;
}

platform::Json CardRequests::serviceNeeds(Json fields, int transType) {
    if (transType == 914) fields["account2"] = kPayee;
    if (transType == 911) fields["account2"] = kCreditCard;
    if (transType == 916 || transType == 918) fields["telephone"] = "13800000001";
    if (transType == 923) fields["order_number"] = "P0001";
    if (transType == 927) fields["business_code"] = "3400000011";
    if (transType == 929 || transType == 934) {
        fields["business_code"] = "1500000012";
        fields["addi_amount"] = "000000000200";
    }
    return fields;
}

platform::Bytes CardRequests::macd(Json fields) const {
    // Set before the text is made, so that the MAC covers the serial too. The MAC is taken over
    // the very GB18030 bytes that are sent.
    fields["psam_no"] = kSerial;
    Bytes text = platform::TextEncoding::toGB18030(platform::dumpJson(fields, 4));
    const std::string pan = fields.value("pan", "");
    const Bytes cardBlock = pan.empty() ? Bytes(8, 0x00) : *HostCrypto::cardBlock(pan);
    const Bytes mac = *HostCrypto::messageMac(macKey, text, cardBlock);
    text.insert(text.end(), mac.begin(), mac.end());
    return text;
}

std::optional<platform::Json> CardRequests::send(const Json& fields) const {
    HostClient client(host_.trade().port());
    if (!client.send(macd(fields))) return std::nullopt;
    const auto body = client.answer();
    // The last 8 bytes are the answer's MAC, cut off without being compared; a shorter body counts
    // as no answer.
    if (!body || body->size() < 8) return std::nullopt;
    return phoneReads(Bytes(body->begin(), body->end() - 8));
}

// Reads the stored 9F26 back rather than computing it, so a deliberately wrong one comes back
// wrong. Missing or unparsable data gives empty bytes.
platform::Bytes CardRequests::cryptogramOf(const Json& fields) {
    const auto data = HostCrypto::fromHex(fields.value("EMVData", ""));
    const auto elements = data ? sim::EmvTlv::parse(*data) : std::nullopt;
    return elements && elements->count("9F26") ? elements->at("9F26") : Bytes{};
}

}  // namespace simtest
