#pragma once
// One peripheral that the BLE driver knows: its name and UUID text, connection and discovery
// state, the module's firmware version, the link speed and write-mode preference, the expected
// GATT table of the connection under way; and the UUID tools of the link.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BLEServiceInfo.h"

namespace platform {
class Characteristic;
class Peripheral;
}  // namespace platform

namespace pos {

class BLEDeviceInfo {
public:
    struct FirmwareVersion {
        uint8_t FLASH_VER = 0;
        uint8_t ROM_VER = 0;
        uint8_t FLASH_SUB_VER = 0;
        uint8_t CTRL_VER = 0;
        bool operator==(const FirmwareVersion&) const = default;
    };
    // Service UUID text -> characteristic UUID texts.
    using ConnectRequest = std::map<std::string, std::vector<std::string>>;

    explicit BLEDeviceInfo(std::shared_ptr<platform::Peripheral> peripheral);

    void beginDiscover(const ConnectRequest& request);
    void beginDiscover();
    void setTargetServices(const std::vector<std::string>& uuids);
    void setTargetChannels(const std::vector<std::string>& uuids);
    void discoverService(const std::string& service);
    void discoverCharacteristic(const std::string& characteristic, const std::string& service);
    size_t discoverOneService(const std::string& service);
    size_t discoverOneCharacteristics(const std::string& characteristic);
    // One more service / characteristic under discovery; answers the new count.
    uint64_t discoverOneService();
    uint64_t discoverOneCharacteristics();
    // Entries of the two discovery dictionaries.
    size_t getServiceCount();
    size_t getCharacteristicsCount();
    // True when the peripheral is the one of this record; false for none or one without a UUID.
    bool isEqualDevice(const std::shared_ptr<platform::Peripheral>& peripheral) const;
    size_t getValidServicesCount();
    size_t getValidCharacteristicsCountOfService(const std::string& service);
    bool discoverSuccess();

    std::string name();
    const std::string& UUID() const { return uuid_; }
    int32_t deviceState() const { return deviceState_.load(); }
    bool isDeviceUpdate() const { return isDeviceUpdate_.load(); }
    FirmwareVersion firmwareVersion();
    uint64_t currentSpeed() const { return currentSpeed_.load(); }
    int32_t BST() const { return bst_.load(); }
    const std::shared_ptr<platform::Peripheral>& deviceObj() const { return deviceObj_; }
    platform::TimePoint discoverDate() const { return discoverDate_; }
    uint64_t countOfServiceDiscovering() const { return countOfServiceDiscovering_.load(); }
    uint64_t countOfCharacteristicsDiscovering() const { return countOfCharacteristicsDiscovering_.load(); }
    std::vector<std::string> targetServiceUUIDStrings();
    std::vector<std::string> targetChannelUUIDStrings();
    std::vector<platform::BleUUID> targetServiceCBUUIDs();
    std::vector<platform::BleUUID> targetChannelCBUUIDs();
    bool hasAdvInfo();

    // The driver's setters.
    void modifyName(const std::string& name);
    void modifyDeviceState(int32_t state);
    void modifyIsDeviceUpdate(bool update);
    void modifyFirmwareVersion(const FirmwareVersion& version);
    void modifyCurrentSpeed(uint64_t speed);
    void modifyBST(int32_t bst);
    // BST and speed together, as one change seen by the send path.
    void modifyBSTAndSpeed(int32_t bst, uint64_t speed);
    void modifyFirmwareBSTAndSpeed(const FirmwareVersion& version, int32_t bst, uint64_t speed);

    // UUID tools.
    static std::optional<std::string> transferRefUUID(const platform::BleUUID* uuid);
    static std::optional<platform::BleUUID> transferUUIDStringToRef(const std::optional<std::string>& text);
    // Nothing when one text is malformed.
    static std::optional<std::vector<platform::BleUUID>> transferUUIDFromString(const std::vector<std::string>& texts);
    // Upper-case hex; 16-byte UUIDs in the dashed 8-4-4-4-12 form; nothing for an invalid UUID.
    static std::optional<std::string> CBUUIDToString(const platform::BleUUID& uuid);
    static std::shared_ptr<platform::Characteristic> FindChannelFromDeviceInfo(
        const std::shared_ptr<BLEDeviceInfo>& info, const std::optional<std::string>& uuid);

private:
    std::recursive_mutex mutex_;
    std::map<std::string, std::string> mCharacteristicDict;
    std::map<std::string, std::string> mServiceDict;
    std::string name_;
    const std::string uuid_;
    std::atomic<bool> isDeviceUpdate_{false};
    std::atomic<int32_t> deviceState_{0};
    FirmwareVersion firmwareVersion_;
    std::atomic<uint64_t> currentSpeed_{0};
    std::atomic<int32_t> bst_{0};
    const std::shared_ptr<platform::Peripheral> deviceObj_;
    std::atomic<uint64_t> countOfServiceDiscovering_{0};
    std::atomic<uint64_t> countOfCharacteristicsDiscovering_{0};
    const platform::TimePoint discoverDate_;
    std::vector<platform::BleUUID> targetChannelCBUUIDs_;
    std::vector<std::string> targetChannelUUIDStrings_;
    std::vector<platform::BleUUID> targetServiceCBUUIDs_;
    std::vector<std::string> targetServiceUUIDStrings_;
    std::optional<std::map<std::string, BLEServiceInfo>> advInfo_;
};

}  // namespace pos
