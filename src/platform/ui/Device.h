#pragma once
// The device: system name and version, model, interface idiom, orientation (with its change
// notification) and the vendor identifier.
#include <string>

#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/Orientation.h"

namespace platform {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

class Device {
public:
    static constexpr const char* orientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
    // The platform foundation's version number that widgets compare with (a newer system).
    static constexpr double foundationVersionNumber = 1241.11;

    static Device& current();

    std::string systemName = "PhoneOS";
    // The version text is a foundation setting, so that layers below this one read the same.
    std::string systemVersion() const { return DeviceSettings::systemVersion(); }
    std::string model = "Phone";
    std::string name = "Morvanta Phone";
    UserInterfaceIdiom userInterfaceIdiom = UserInterfaceIdiom::Phone;
    // Stable for the app's home folder (kept in the user defaults).
    std::string identifierForVendor() const;

    DeviceOrientation orientation() const { return orientation_; }
    // Sets the orientation and posts the change notification.
    void setOrientation(DeviceOrientation o);
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() { if (generating_ > 0) --generating_; }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

private:
    Device() = default;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    int generating_ = 0;
};

}  // namespace platform
