#pragma once
// The credit state of one peripheral's Bluetooth module in credit burst transmit: the piece
// size and credits that the module grants in its burst events, and the air-patch writes that
// switch the scheme on and send pieces.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Bytes.h"

namespace platform {
class Characteristic;
class Peripheral;
}  // namespace platform

namespace pos {

class CreditBurstData;

class CreditBurstDataDelegate {
public:
    virtual ~CreditBurstDataDelegate() = default;
    // Credits are available again for the data characteristic.
    virtual void creditBurstDataDidSendData(CreditBurstData& data,
                                            const std::shared_ptr<platform::Characteristic>& characteristic) = 0;
};

class CreditBurstData {
public:
    static constexpr uint32_t kInactiveCredit = 2147483647;
    static constexpr uint8_t kVendorEnable = 0x03;
    static constexpr uint8_t kBurstCommand = 0x24;
    static constexpr size_t kEventSize = 5;

    uint32_t transmitSize();
    bool canSendCreditBurstTransmit();
    bool canDisconnect();
    // Credit accounting for one burst event (status 0x00, command 0x24, MTU, credits). An event
    // shorter than five bytes, of another status or command, or with an MTU below 3 changes nothing.
    void decodeCreditBurstTransmitEvent(const platform::Bytes& event);
    void enableCreditBurstTransmit(const std::shared_ptr<platform::Peripheral>& peripheral,
                                   const std::shared_ptr<platform::Characteristic>& moduleCommand);
    void creditBurstTransmit(const platform::Bytes& piece,
                             const std::shared_ptr<platform::Characteristic>& characteristic);
    void sendVendorMPEnable();
    // A write acknowledgement arrived for the characteristic: true when it answers the piece
    // sent with response while the scheme was inactive.
    bool isCreditBurstTransmit(const std::shared_ptr<platform::Characteristic>& characteristic);
    static std::string version() { return "1.1"; }

    void setDelegate(std::weak_ptr<CreditBurstDataDelegate> delegate);

    uint32_t credit();
    uint32_t maxCredit();

private:
    std::recursive_mutex monitor_;
    uint32_t max_mtu = 20;
    uint32_t credit_ = kInactiveCredit;
    uint32_t max_credit = 0;
    std::shared_ptr<platform::Characteristic> moduleCommandCharacteristic_;
    std::shared_ptr<platform::Characteristic> transparentDataWriteChar_;
    std::shared_ptr<platform::Peripheral> peripheral_;
    bool vendorMPEnable = false;
    bool sendData = true;
    std::weak_ptr<CreditBurstDataDelegate> delegate_;
};

}  // namespace pos
