/*
 * Names the UUIDs of the emulated reader's BLE services and assembles its attribute table from
 * them; each UUID is built once, on first use, and its reference stays good until the program
 * exits.
 */
#include "sim/reader/ReaderGatt.h"

#include "platform/ble/BleTypes.h"

namespace sim {

using platform::BleUUID;
using platform::CharacteristicProperty;

const BleUUID& ReaderGatt::dataService() {
    static const BleUUID uuid("49535343-FE7D-4AE5-8FA9-9FAFD205E455");
    return uuid;
}

const BleUUID& ReaderGatt::receiveChannel() {
    static const BleUUID uuid("49535343-1E4D-4BD9-BA61-23C647249616");
    return uuid;
}

const BleUUID& ReaderGatt::sendChannel() {
    static const BleUUID uuid("49535343-8841-43F4-A8D4-ECBE34729BB3");
    return uuid;
}

const BleUUID& ReaderGatt::moduleCommand() {
    static const BleUUID uuid("49535343-ACA3-481C-91EC-D85E28A60318");
    return uuid;
}

const BleUUID& ReaderGatt::deviceInformationService() {
    // 180A, like 2A26 below, is a 16-bit UUID assigned by the Bluetooth SIG, written in its short
    // form.
    static const BleUUID uuid("180A");
    return uuid;
}

const BleUUID& ReaderGatt::firmwareRevision() {
    static const BleUUID uuid("2A26");
    return uuid;
}

std::vector<platform::GattServiceSpec> ReaderGatt::services(const std::string& firmwareRevision) {
    // The getter is qualified as ReaderGatt::firmwareRevision() because the parameter of the same
    // name hides it here. The revision text is the one value given up front.
    return {
        {dataService(),
         {
             {receiveChannel(), CharacteristicProperty::Notify, {}},
             {sendChannel(), CharacteristicProperty::Write | CharacteristicProperty::WriteWithoutResponse, {}},
             {moduleCommand(), CharacteristicProperty::Write | CharacteristicProperty::Notify, {}},
         }},
        {deviceInformationService(),
         {
             {ReaderGatt::firmwareRevision(), CharacteristicProperty::Read, platform::bytesFromString(firmwareRevision)},
         }},
    };
}

}  // namespace sim
