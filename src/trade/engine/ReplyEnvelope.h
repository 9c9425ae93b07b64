#pragma once
// The reply side of a payment-host message: the JSON text followed by the host's 8-byte MAC
// (the connection has already taken off the 2-byte length), checked against the reader's
// MAC and decoded into the reply dictionary with its Chinese texts restored.
//
// How a trade reads a reply (`recvData`):
//   auto mac = ReplyEnvelope::macRequest(recvData);    // none: fail with kCodeBadMAC
//   reader.KLA_CalculateMAC(*mac, ...);
//   // with the reader's MAC of the reply:
//   auto reply = ReplyEnvelope::open(recvData, readerMac);
//   if (!reply.ok()) fail with reply.code; else receiveJson = *reply.receiveJson;
// The sign-in, whose reply MAC is not checked, calls `openUnchecked(recvData)`.
//
// The reply is parsed as ISO 8859-1 text, one character per byte, so that every byte
// survives whatever encoding the host used; then "trans_name", "bank_name" and
// "return_describe" are turned back into their bytes and decoded as GB18030, and
// "merchant_name" as UTF-8. A value that does not decode is removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "reader/command/KLC_CalculateMAC.h"

namespace pos {

class ReplyEnvelope {
public:
    static constexpr size_t kMacLength = 8;

    // The reply's MAC differs from the reader's, or the reply has no text before its MAC.
    static constexpr const char* kCodeBadMAC = "FF14";
    // The reply's text is no JSON object (or there is no text at all).
    static constexpr const char* kCodeNotJson = "FF31";

    // The reply dictionary, or the code the trade fails with.
    struct Opened {
        std::optional<platform::Json> receiveJson;
        std::string code;
        [[nodiscard]] bool ok() const { return receiveJson.has_value(); }
    };

    // The reader's MAC command over the reply's text (no PAN block); none when the reply is
    // not longer than its MAC.
    [[nodiscard]] static std::optional<KLC_CalculateMAC> macRequest(const platform::Bytes& recvData);

    // Compares the reply's last 8 bytes with the reader's MAC, then decodes the text before
    // them. Nothing is parsed when the MAC differs.
    [[nodiscard]] static Opened open(const platform::Bytes& recvData, const platform::Bytes& readerMac);

    // Drops the last 8 bytes without looking at them and decodes the rest; a reply not
    // longer than 8 bytes fails with kCodeNotJson.
    [[nodiscard]] static Opened openUnchecked(const platform::Bytes& recvData);

    // The reply text read as one character per byte, parsed as a JSON object, with the
    // four texts restored; none when it is no JSON object.
    [[nodiscard]] static std::optional<platform::Json> decode(std::span<const uint8_t> text);

    // A text that was carried one character per byte, turned back into its bytes and
    // decoded as GB18030 / UTF-8; none when it holds a character above U+00FF or its bytes
    // are not valid in the encoding.
    [[nodiscard]] static std::optional<std::string> restoreGB18030(std::string_view carried);
    [[nodiscard]] static std::optional<std::string> restoreUtf8(std::string_view carried);
};

}  // namespace pos
