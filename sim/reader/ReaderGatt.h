#pragma once
// The card reader's GATT layout: its data service with the receive, send and module
// command characteristics, and the Device Information service with the firmware revision.
#include <string>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/ble/VirtualPeripheral.h"

namespace sim {

struct ReaderGatt {
    static const platform::BleUUID& dataService();
    // Reader to phone: frames arrive as notifications here.
    static const platform::BleUUID& receiveChannel();
    // Phone to reader: frames are written here in pieces.
    static const platform::BleUUID& sendChannel();
    // The Bluetooth module's vendor command characteristic (credit burst).
    static const platform::BleUUID& moduleCommand();
    static const platform::BleUUID& deviceInformationService();
    static const platform::BleUUID& firmwareRevision();

    static std::vector<platform::GattServiceSpec> services(const std::string& firmwareRevision);
};

}  // namespace sim
