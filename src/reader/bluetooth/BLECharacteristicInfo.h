#pragma once
// One expected characteristic of a connection under way and whether discovery found it.
#include <optional>
#include <string>

namespace pos {

struct BLECharacteristicInfo {
    bool isExist = false;
    std::optional<std::string> UUID;
};

}  // namespace pos
