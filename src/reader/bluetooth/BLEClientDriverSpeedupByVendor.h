#pragma once
// The BLE central driver that the reader link runs on: switches the reader's Bluetooth module
// to credit burst transmit, sends each block in pieces of the module's transfer size paced by
// its credits, and reads the module's firmware revision to pick the write mode and link speed.
#include "reader/bluetooth/BLEClientDriverSpeedup.h"
#include "reader/bluetooth/CreditBurstData.h"

namespace pos {

class BLEClientDriverSpeedupByVendor : public BLEClientDriverSpeedup, public CreditBurstDataDelegate {
public:
    static constexpr const char* kTransparentService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
    static constexpr const char* kModuleCommand = "49535343-ACA3-481C-91EC-D85E28A60318";
    static constexpr const char* kDeviceInformation = "180A";
    static constexpr const char* kFirmwareRevision = "2A26";
    static constexpr int kCreditChecks = 300;

    using BLEClientDriverSpeedup::BLEClientDriverSpeedup;

    bool ConnectRemoteDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                             const std::optional<BLEDeviceInfo::ConnectRequest>& request) override;
    void Release() override;

    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                        const std::shared_ptr<platform::Service>& service,
                                                        const std::optional<platform::Error>& error) override;
    void peripheralDidUpdateNotificationStateForCharacteristic(
        const std::shared_ptr<platform::Peripheral>& peripheral,
        const std::shared_ptr<platform::Characteristic>& characteristic,
        const std::optional<platform::Error>& error) override;
    void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                   const std::shared_ptr<platform::Characteristic>& characteristic,
                                                   const std::optional<platform::Error>& error) override;
    void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                  const std::shared_ptr<platform::Characteristic>& characteristic,
                                                  const std::optional<platform::Error>& error) override;
    void centralManagerDidDisconnectPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                               const std::shared_ptr<platform::Peripheral>& peripheral,
                                               const std::optional<platform::Error>& error) override;

    void creditBurstDataDidSendData(CreditBurstData& data,
                                    const std::shared_ptr<platform::Characteristic>& characteristic) override;

    // The module's firmware version from its revision text: the first four characters as two
    // hex bytes b0, b1; all zero when fewer than two bytes can be read.
    static BLEDeviceInfo::FirmwareVersion parseFirmware(const platform::Bytes& revision);
    void UpdateDeviceInfo(const std::shared_ptr<platform::Peripheral>& peripheral, const platform::Bytes& revision);
    void updateModuleCommandEvent(const platform::Bytes& event,
                                  const std::shared_ptr<platform::Peripheral>& peripheral);
    std::shared_ptr<CreditBurstData> creditBurstDataFor(const std::shared_ptr<platform::Peripheral>& peripheral);

protected:
    void ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device) override;
    void SendTask() override;
    void CleanUp(const std::shared_ptr<platform::Peripheral>& peripheral) override;
    // One block in pieces of the module's transfer size; withAck waits for every piece's
    // acknowledgement (write response or credit event).
    void sendBlockByCredit(const RDataForSend& block, bool withAck);
    // Waits until a credit is free; false when the piece's 300 checks ran out or the link the
    // block began on (at hang-up count `since`) is lost.
    bool awaitCredit(CreditBurstData& transmit, const RDataForSend& block, uint64_t since);

    static bool isModuleCommand(const std::shared_ptr<platform::Characteristic>& characteristic);
    static bool isFirmwareRevision(const std::shared_ptr<platform::Characteristic>& characteristic);

    NSSafeMutableDictionary<std::string, std::shared_ptr<CreditBurstData>> transmitsDict_;
};

}  // namespace pos
