#pragma once
// The stand-in phone's settings that more than one layer reads: its system version text.
#include <string>

namespace platform {

class DeviceSettings {
public:
    static constexpr const char* kDefaultSystemVersion = "9.3";

    // The system version text ("9.3" unless changed), as the device object reports it.
    static std::string systemVersion();
    // Changes the version text for the whole process and returns the one it replaces, so a
    // test can run the code paths of another system and put the old one back.
    static std::string setSystemVersion(std::string text);

    DeviceSettings() = delete;
};

}  // namespace platform
