#pragma once
// One reader found by a device search: its name, identifier and channel; immutable.
#include <optional>
#include <string>

namespace pos {

class RDeviceInfo {
public:
    // Channels of a reader: the headset jack and Bluetooth LE.
    static constexpr int kChannelAudioJack = 0;
    static constexpr int kChannelBluetooth = 1;

    // The name is absent when the reader reported none; the identifier is the peripheral's
    // upper-case 8-4-4-4-12 UUID text, or "AUDIOJACK" for the headset jack.
    RDeviceInfo(std::optional<std::string> name, std::string identifier, int channel);

    const std::optional<std::string>& getName() const { return mName; }
    const std::string& getIdentifier() const { return mIdentifier; }
    int getDevChannel() const { return mDCC; }

    bool operator==(const RDeviceInfo&) const = default;

private:
    std::optional<std::string> mName;
    std::string mIdentifier;
    int mDCC = 0;
};

}  // namespace pos
