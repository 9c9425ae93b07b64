/*
 * Paces the pieces written to a Bluetooth module. Until the first valid burst event, credit_ holds
 * kInactiveCredit and pieces go out with response, one at a time: sendData closes the gate and
 * isCreditBurstTransmit reopens it on the acknowledgement. From that event on, pieces go without
 * response and each uses up one credit. Either path tells the delegate when sending can go on. The
 * monitor guards the shared state and is recursive.
 */
#include "reader/bluetooth/CreditBurstData.h"

#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using Monitor = std::lock_guard<std::recursive_mutex>;

uint32_t CreditBurstData::transmitSize() {
    Monitor monitor(monitor_);
    return max_mtu;
}

uint32_t CreditBurstData::credit() {
    Monitor monitor(monitor_);
    return credit_;
}

uint32_t CreditBurstData::maxCredit() {
    Monitor monitor(monitor_);
    return max_credit;
}

// To be asked before creditBurstTransmit, which does not check for itself whether a piece may go.
bool CreditBurstData::canSendCreditBurstTransmit() {
    Monitor monitor(monitor_);
    if (credit_ == kInactiveCredit) return sendData;
    return credit_ != 0;
}

bool CreditBurstData::canDisconnect() {
    Monitor monitor(monitor_);
    if (credit_ == kInactiveCredit) return true;
    // True once the credits are back at the first grant: after a grant of 8 and 3 pieces sent, 5 <
    // 8 holds the disconnect back until later events return 3.
    return credit_ >= max_credit;
}

void CreditBurstData::setDelegate(std::weak_ptr<CreditBurstDataDelegate> delegate) {
    Monitor monitor(monitor_);
    delegate_ = std::move(delegate);
}

void CreditBurstData::decodeCreditBurstTransmitEvent(const platform::Bytes& event) {
    std::shared_ptr<CreditBurstDataDelegate> delegate;
    std::shared_ptr<platform::Characteristic> dataCharacteristic;
    {
        Monitor monitor(monitor_);
        if (event.size() < kEventSize) return;
        if (event[0] != 0x00 || event[1] != kBurstCommand) return;
        const uint32_t mtu = (static_cast<uint32_t>(event[2]) << 8) | event[3];
        // The ATT write header takes 3 bytes of the MTU: 00 17 is 23, which leaves 20 per piece. A
        // smaller value would wrap around in the unsigned subtraction.
        if (mtu < 3) return;
        max_mtu = mtu - 3;
        // The first grant leaves the inactive marker and fixes max_credit. The count must restart
        // at 0 here, or the grant would be added to the marker value.
        if (credit_ == kInactiveCredit) {
            credit_ = 0;
            max_credit = event[4];
        }
        credit_ += event[4];
        // No data characteristic is known before the first creditBurstTransmit, so until then a
        // grant is counted without telling the delegate.
        if (credit_ != 0 && transparentDataWriteChar_) {
            delegate = delegate_.lock();
            dataCharacteristic = transparentDataWriteChar_;
        }
    }
    // Told outside the monitor: a delegate that waits for the send path must not hold it.
    if (delegate) delegate->creditBurstDataDidSendData(*this, dataCharacteristic);
}

void CreditBurstData::enableCreditBurstTransmit(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                const std::shared_ptr<platform::Characteristic>& moduleCommand) {
    if (!moduleCommand) return;
    bool enabled;
    {
        Monitor monitor(monitor_);
        moduleCommandCharacteristic_ = moduleCommand;
        peripheral_ = peripheral;
        enabled = vendorMPEnable;
    }
    // Called after the block has released the monitor; it takes the monitor itself. With a null
    // peripheral it leaves vendorMPEnable false, so a later call tries again.
    if (!enabled) sendVendorMPEnable();
    if (peripheral) peripheral->writeValue(platform::Bytes{kBurstCommand}, moduleCommand, platform::WriteType::WithResponse);
}

void CreditBurstData::sendVendorMPEnable() {
    Monitor monitor(monitor_);
    if (!moduleCommandCharacteristic_ || !peripheral_) return;
    // Notifications go on before the command is written, so that the module's answers can be
    // delivered.
    peripheral_->setNotifyValue(true, moduleCommandCharacteristic_);
    peripheral_->writeValue(platform::Bytes{kVendorEnable}, moduleCommandCharacteristic_,
                            platform::WriteType::WithResponse);
    vendorMPEnable = true;
}

void CreditBurstData::creditBurstTransmit(const platform::Bytes& piece,
                                          const std::shared_ptr<platform::Characteristic>& characteristic) {
    Monitor monitor(monitor_);
    if (!transparentDataWriteChar_ || transparentDataWriteChar_ != characteristic)
        transparentDataWriteChar_ = characteristic;
    if (!peripheral_) return;
    if (credit_ != kInactiveCredit) {
        credit_ -= 1;
        peripheral_->writeValue(piece, characteristic, platform::WriteType::WithoutResponse);
    } else {
        peripheral_->writeValue(piece, characteristic, platform::WriteType::WithResponse);
        // Still under the monitor, so an acknowledgement handled on another thread finds the gate
        // already closed.
        sendData = false;
    }
}

bool CreditBurstData::isCreditBurstTransmit(const std::shared_ptr<platform::Characteristic>& characteristic) {
    std::shared_ptr<CreditBurstDataDelegate> delegate;
    {
        Monitor monitor(monitor_);
        // With sendData true no piece is awaiting its answer, so the acknowledgement belongs to
        // some other write.
        if (!transparentDataWriteChar_ || sendData || characteristic != transparentDataWriteChar_) return false;
        sendData = true;
        // A burst event may have started the scheme with 0 credits in the meantime. The
        // acknowledgement still counts, but the delegate then waits for the next grant.
        if (credit_ != 0) delegate = delegate_.lock();
    }
    if (delegate) delegate->creditBurstDataDidSendData(*this, characteristic);
    return true;
}

}  // namespace pos
