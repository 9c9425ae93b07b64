#pragma once
// One CA public key to store in (or name for removal from) the reader.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct KLC_PublickKey {
    int32_t pubKeyType = 0;                     // sent as one byte
    uint8_t pubKeyIndex = 0;
    std::optional<std::string> rid;            // hex text
    std::optional<std::string> expireDate;     // hex text
    std::optional<std::string> mod;            // hex text
    std::optional<std::string> exp;            // hex text
    std::optional<std::string> hash;           // hex text
    std::optional<std::string> publicVersion;  // hex text
};

}  // namespace pos
