#pragma once
// The request side of a payment-host message: the request dictionary as GB18030 JSON, the
// reader's MAC command over its folded MD5, and the JSON followed by the 8-byte MAC that goes
// on the wire (the connection writes the 2-byte length in front).
//
// How a trade sends a request:
//   auto body = RequestEnvelope::encode(sendJson);      // none: fail with kCodeUnpackable
//   sendData = *body;
//   reader.KLA_CalculateMAC(RequestEnvelope::macRequest(sendData, cardField), ...);
//   // with the reader's 8 MAC bytes:
//   auto message = RequestEnvelope::seal(sendData, mac); // none: fail with kCodeUnusableMAC
//   featureCode = RequestEnvelope::featureCode(mac);
//   sendData = *message;                                  // then connect and send
// The sign-in sends `encode`'s bytes as they are, without a MAC.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "reader/command/KLC_CalculateMAC.h"

namespace pos {

class RequestEnvelope {
public:
    static constexpr size_t kMacLength = 8;
    // The length field counts JSON and MAC in 16 bits.
    static constexpr size_t kMaxMessageLength = 0xFFFF;
    static constexpr size_t kMaxBodyLength = kMaxMessageLength - kMacLength;
    // The reader's MAC command: algorithm code and MAC key index of every host message.
    static constexpr int32_t kMacCode = 1;
    static constexpr uint8_t kMacKeyIndex = 0;

    // The request cannot be turned into a message.
    static constexpr const char* kCodeUnpackable = "FF32";
    // The reader answered the MAC command with something other than 8 bytes.
    static constexpr const char* kCodeUnusableMAC = "FF05";

    // The dictionary as pretty-printed JSON in GB18030; none when it is no object or its
    // text leaves no room for the MAC within the length field.
    [[nodiscard]] static std::optional<platform::Bytes> encode(const platform::Json& request);

    // The 16-byte MD5 of the bytes folded to 8 (byte i XOR byte i + 8): the data the reader
    // MACs. Defined for empty bytes too.
    static platform::Bytes macData(const platform::Bytes& body);

    // The reader's MAC command over the request body. The PAN block is the trade's card
    // field (8 bytes); a trade without a card number passes none and 8 zero bytes go.
    static KLC_CalculateMAC macRequest(const platform::Bytes& body, const std::optional<platform::Bytes>& cardField);

    // The body followed by the MAC; none unless the MAC is 8 bytes and the whole fits the
    // length field.
    [[nodiscard]] static std::optional<platform::Bytes> seal(const platform::Bytes& body, const platform::Bytes& mac);

    // The first 4 MAC bytes as 8 lower-case hexadecimal digits, printed on the slips.
    static std::string featureCode(const platform::Bytes& mac);
};

}  // namespace pos
