/*
 * Holds the process's single device object, creates its vendor identifier on first request and
 * reads the stored one afterwards, and announces orientation settings.
 */
#include "platform/ui/Device.h"

#include <random>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

Device& Device::current() {
    static Device device;
    return device;
}

std::string Device::identifierForVendor() const {
    auto& defaults = UserDefaults::standard();
    const std::string key = "platform.device.identifierForVendor";
    std::string id = defaults.string(key).value_or("");
    if (!id.empty()) return id;
    std::random_device rd;
    char buf[40];
    // The fixed 4 and the OR with 0x8000 mark a random UUID; the fourth group falls between 8000
    // and BFFF.
    snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%08X%04X", rd(), rd() & 0xFFFF, rd() & 0xFFF,
             (rd() & 0x3FFF) | 0x8000, rd(), rd() & 0xFFFF);
    defaults.setString(key, buf);
    return buf;
}

// Posts even when the orientation is unchanged.
void Device::setOrientation(DeviceOrientation o) {
    orientation_ = o;
    NotificationCenter::defaultCenter().post(orientationDidChangeNotification, {}, nullptr);
}

}  // namespace platform
