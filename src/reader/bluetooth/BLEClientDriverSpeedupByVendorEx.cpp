/*
 * Drains the send queue and hands each block to the base class's credit sender. When the credit
 * burst reports a piece as sent, the wait for its acknowledgement is ended here; write events that
 * belong to a credit burst are dropped, and others go to the base driver.
 */
#include "reader/bluetooth/BLEClientDriverSpeedupByVendorEx.h"

#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

void BLEClientDriverSpeedupByVendorEx::SendTask() {
    while (taskGoesOn()) {
        auto item = sendQueue_.OutQueue();
        if (!item) {
            // An empty result means nothing is queued, so a waiting flush can finish; the loop
            // condition then decides whether to go on.
            signalFlushDone();
            continue;
        }
        sendBlockByCredit(**item, true);
    }
}

void BLEClientDriverSpeedupByVendorEx::creditBurstDataDidSendData(CreditBurstData&,
                                                                  const std::shared_ptr<platform::Characteristic>&) {
    RLogCtrl::makeLog("BLEClientDriverSpeedupByVendorEx : Burst respond ready...");
    writeWithRespondForResult(std::nullopt);
    RLogCtrl::makeLog("BLEClientDriverSpeedupByVendorEx : Burst respond ok...");
}

void BLEClientDriverSpeedupByVendorEx::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<platform::Error>& error) {
    auto transmit = creditBurstDataFor(peripheral);
    if (transmit && transmit->isCreditBurstTransmit(characteristic)) {
        RLogCtrl::makeLog("BLEClientSpeedupByVendorEx : didWriteValueForCharacteristic but loss because of transmiting!");
        return;
    }
    BLEClientDriverSpeedupByVendor::peripheralDidWriteValueForCharacteristic(peripheral, characteristic, error);
}

}  // namespace pos
