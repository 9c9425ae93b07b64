#pragma once
// One expected service of a connection under way, its expected characteristics, and whether
// discovery found it.
#include <map>
#include <optional>
#include <string>

#include "reader/bluetooth/BLECharacteristicInfo.h"

namespace pos {

struct BLEServiceInfo {
    bool isExist = false;
    std::optional<std::string> UUID;
    std::map<std::string, BLECharacteristicInfo> CHARS;
};

}  // namespace pos
