#pragma once
// A scanned peripheral as the BLE facade reports it to the link manager.
#include <string>

namespace pos {

struct BLEDevice {
    std::string uuid;
    std::string name;
};

}  // namespace pos
