#pragma once
// EMV download records into reader records, the chip's online data for the host, the card
// field of PIN and MAC requests, and the amount texts of the keypads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/StringUtil.h"
#include "platform/foundation/Bytes.h"
#include "reader/command/KLC_AID.h"
#include "reader/command/KLC_PublickKey.h"
#include "trade/engine/TlvWapper.h"

namespace pos {

class VJUtil {
public:
    // A download never yields more records than this; later ones are ignored.
    static constexpr size_t kMaxRecords = 30;

    // Splits the hexadecimal download text into records (tag 4 bytes, length 2 bytes
    // big-endian, body). A record running past the end, and everything after it, is dropped.
    static std::vector<TlvWapper> getTlvWapperArray(std::string_view hexText);
    // The AID parameter sets and CA public keys of a download; records whose body is no
    // TLV list are left out.
    static std::vector<KLC_AID> getAIDDicWapper(std::string_view hexText);
    static std::vector<KLC_PublickKey> getPublicKeyDicWapper(std::string_view hexText);

    // The first byte; 0 for no bytes.
    static uint8_t getByteFromNSdata(const platform::Bytes& data);
    // Tag, one length byte and value of each element, leaving out 5F34 and 57. Nothing when
    // a value does not fit the one length byte.
    [[nodiscard]] static std::optional<platform::Bytes> dic2Data(const TLVDictionary& elements);

    // The card number as 16 characters: left-padded with "0", or its last 16.
    static std::string encodeCard(std::string_view pan);
    // Without its point, left-padded with "0" to 12 characters.
    static std::string encodeAmount(std::string_view amount);
    // "1234" -> "12.34"; nothing gives "0".
    static std::string addPointer(const std::optional<std::string>& cents);
    // "12.34" -> "1234" (the first point only).
    static std::string cutPointer(std::string_view yuan);
    // "20140506" -> "140506"; any text not 8 characters long is returned as it is.
    static std::string removeYear2Num(std::string_view date);

    // The keypads' amount "0.00" after deleting the last typed digit or typing one more.
    static std::string divLastNum(std::string_view amount);
    static std::string addLastNum(std::string_view amount, std::string_view digit);
    // Drops leading "0"s while the text has 4 or more characters.
    static std::string removeAllPrefixZero(std::string_view digits);

private:
    static std::string withPointBeforeLastTwo(std::string digits);
    static std::string removePoints(std::string_view text);
};

}  // namespace pos
