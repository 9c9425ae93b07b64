#pragma once
// The emulated reader's EMV stores: the application parameter sets (AIDs) and the CA public
// keys the phone loads, every item kept as the phone sent it. Not locked: its owner guards it.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderEmvStore {
public:
    using Bytes = platform::Bytes;
    using Items = std::map<Bytes, Bytes>;  // a command body's items, tag bytes to value

    // One parameter set; an optional item is absent when the command left it out.
    struct Aid {
        uint8_t type = 0;                      // FF5C
        std::optional<Bytes> version;          // FF69
        std::optional<Bytes> aid;              // 9F06
        uint8_t selectionIndicator = 0;        // FF5D
        std::optional<Bytes> appVersion;       // 9F09
        std::optional<Bytes> tacDefault;       // FF60
        std::optional<Bytes> tacOnline;        // FF61
        std::optional<Bytes> tacDenial;        // FF62
        std::optional<Bytes> floorLimit;       // 9F1B
        std::optional<Bytes> randomThreshold;  // FF63
        uint8_t randomPercentMax = 0;          // FF64
        uint8_t randomPercent = 0;             // FF65
        std::optional<Bytes> ddol;             // FF66, ASCII as sent
        bool operator==(const Aid&) const = default;
    };

    struct CaKey {
        uint8_t type = 0;               // FF57
        uint8_t index = 0;              // FF59
        std::optional<Bytes> rid;       // FF5A
        std::optional<Bytes> expiry;    // FF5B
        std::optional<Bytes> modulus;   // FF58
        std::optional<Bytes> exponent;  // FF68
        std::optional<Bytes> hash;      // FF67
        std::optional<Bytes> version;   // FF6A
        bool operator==(const CaKey&) const = default;
    };

    // The record a set command carries; std::nullopt when one of its one-byte items is
    // missing or not one byte long.
    static std::optional<Aid> aidFrom(const Items& items);
    static std::optional<CaKey> caKeyFrom(const Items& items);

    // A set replaces the stored one with the same AID; a key the one with the same RID and index.
    void storeAid(Aid aid);
    // False when no set has that AID.
    bool deleteAid(const Bytes& aid);
    void clearAids();
    void storeKey(CaKey key);
    // False when no key has that RID and index.
    bool deleteKey(const std::optional<Bytes>& rid, uint8_t index);
    void clearKeys();

    const std::vector<Aid>& aids() const { return aids_; }
    const std::vector<CaKey>& keys() const { return keys_; }

private:
    std::vector<Aid> aids_;
    std::vector<CaKey> keys_;
};

}  // namespace sim
