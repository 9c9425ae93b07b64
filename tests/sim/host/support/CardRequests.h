#pragma once
// Card-trade requests built the way the phone and the emulated reader build them: stripe tracks
// under the terminal's track key, PIN blocks under its PIN key, chip data with the card's own
// request cryptogram, and the request MAC; and a host session that sends them one per
// connection and reads the answers as the phone does.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "sim/host/PaymentHost.h"
#include "sim/support/TestCards.h"

namespace simtest {

class CardRequests {
public:
    using Bytes = platform::Bytes;
    using Json = platform::Json;
    static constexpr const char* kSerial = "HW0000000001";

    // Gives the host's default terminal fixed work keys, as a sign-in would.
    explicit CardRequests(sim::PaymentHost& host);

    static std::string cents(int64_t amount);  // "000000001234"
    // "pan", "track2" (enciphered, as hex) and "passwd" for `pin` (none when empty).
    Json stripe(const sim::TestCard& card, const std::string& pin) const;
    // "pan", "EMVCardNo", "track2" (clear) and "EMVData" holding 9F02 = `chipAmount` and a
    // right 9F26 (or a wrong one), in an order of their own; "passwd" for `pin`.
    Json chip(const sim::TestCard& card, const std::string& pin, int64_t chipAmount, bool rightCryptogram = true) const;
    // Adds the trade's keys ("trans_type", "trace", "amount" when not negative, "lBatchNo").
    static Json trade(Json fields, int transType, int64_t trace, int64_t amount);
    // The payee of a transfer and the card a repayment pays off, in serviceNeeds.
    static constexpr const char* kPayee = "6222021234567890144";
    static constexpr const char* kCreditCard = "6222021234567890136";
    // Adds what a paid service of that kind needs besides the card: its payee, repaid card,
    // phone, order number, business code or extra fee.
    static Json serviceNeeds(Json fields, int transType);
    // The request's text and its MAC.
    Bytes macd(Json fields) const;
    // One request on its own connection; the answer as the phone reads it (absent when none).
    std::optional<Json> send(const Json& fields) const;
    // The 9F26 the chip computes over the EMV data of `fields`.
    static Bytes cryptogramOf(const Json& fields);

    Bytes trackKey;
    Bytes pinKey;
    Bytes macKey;

private:
    sim::PaymentHost& host_;
};

}  // namespace simtest
