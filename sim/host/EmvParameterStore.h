#pragma once
// The EMV application parameter sets (AIDs) and CA public keys the payment host hands out,
// each with a version, and the download envelope they travel in: per record a 4-byte tag
// (the version's 8 decimal digits read as hexadecimal), a 2-byte big-endian length and a
// BER-TLV body.
#include <cstdint>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

struct AidRecord {
    int version = 0;
    platform::Bytes aid;            // 9F06
    platform::Bytes appVersion;     // 9F08
    uint8_t selection = 0;          // DF01 (partial-name selection flag)
    platform::Bytes tacDefault;     // DF11
    platform::Bytes tacOnline;      // DF12
    platform::Bytes tacDenial;      // DF13
    platform::Bytes floorLimit;     // 9F1B
    platform::Bytes randomLimit;    // DF15
    uint8_t randomPercentMax = 0;   // DF16
    uint8_t randomPercent = 0;      // DF17
    platform::Bytes ddol;           // DF14
    bool operator==(const AidRecord&) const = default;
};

struct CaKeyRecord {
    int version = 0;
    platform::Bytes rid;            // 9F06
    uint8_t index = 0;              // 9F22
    platform::Bytes expiry;         // DF05
    platform::Bytes modulus;        // DF02
    platform::Bytes exponent;       // DF04
    platform::Bytes hash;           // DF06
    bool operator==(const CaKeyRecord&) const = default;
};

class EmvParameterStore {
public:
    using Bytes = platform::Bytes;

    // Three AIDs (versions 1 to 3) and three CA keys (versions 1 to 3).
    EmvParameterStore();

    std::vector<AidRecord> aids() const { return aids_; }
    std::vector<CaKeyRecord> caKeys() const { return caKeys_; }
    void setAids(std::vector<AidRecord> aids);
    void setCaKeys(std::vector<CaKeyRecord> keys);
    // The highest version held (0 when empty): what the sign-in announces.
    int aidVersion() const;
    int caKeyVersion() const;

    // The records above `afterVersion`, in version order, at most `count` of them.
    std::vector<AidRecord> aidsAfter(int afterVersion, size_t count) const;
    std::vector<CaKeyRecord> caKeysAfter(int afterVersion, size_t count) const;

    static Bytes tlvBody(const AidRecord& record);
    static Bytes tlvBody(const CaKeyRecord& record);
    // One envelope record; the body is taken as given.
    static Bytes envelopeRecord(int version, const Bytes& body);

private:
    std::vector<AidRecord> aids_;
    std::vector<CaKeyRecord> caKeys_;
};

}  // namespace sim
