#pragma once
// Value types of the Bluetooth LE central role: states, properties, write types,
// advertisement data, scan options and the error domains with their codes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/foundation/Error.h"

namespace platform {

// State of the phone's Bluetooth adapter as a central manager reports it.
enum class CentralManagerState {
    Unknown = 0,
    Resetting = 1,
    Unsupported = 2,
    Unauthorized = 3,
    PoweredOff = 4,
    PoweredOn = 5,
};

enum class PeripheralState {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

// Characteristic property bits.
struct CharacteristicProperty {
    static constexpr uint32_t Broadcast = 0x01;
    static constexpr uint32_t Read = 0x02;
    static constexpr uint32_t WriteWithoutResponse = 0x04;
    static constexpr uint32_t Write = 0x08;
    static constexpr uint32_t Notify = 0x10;
    static constexpr uint32_t Indicate = 0x20;
};

enum class WriteType {
    WithResponse = 0,
    WithoutResponse = 1,
};

// What a central hears of one advertisement.
struct AdvertisementData {
    std::optional<std::string> localName;
    std::vector<BleUUID> serviceUUIDs;
    bool isConnectable = true;
};

struct ScanOptions {
    // Report every advertisement, not only the first of each peripheral in a scan.
    bool allowDuplicates = false;
};

// Errors of the central role (domain kBleErrorDomain).
inline constexpr const char* kBleErrorDomain = "BLEErrorDomain";
enum class BleErrorCode : long {
    Unknown = 0,
    InvalidParameters = 1,
    NotConnected = 3,
    OperationCancelled = 5,
    ConnectionTimeout = 6,
    PeripheralDisconnected = 7,
    ConnectionFailed = 10,
};

// The longest attribute value the attribute protocol carries.
inline constexpr size_t kMaxAttributeLength = 512;

// Errors that the peripheral's attribute server answers (domain kAttErrorDomain); the
// code is the attribute protocol's error code.
inline constexpr const char* kAttErrorDomain = "BLEATTErrorDomain";
enum class AttError : uint8_t {
    Success = 0x00,
    InvalidHandle = 0x01,
    ReadNotPermitted = 0x02,
    WriteNotPermitted = 0x03,
    RequestNotSupported = 0x06,
    InvalidAttributeValueLength = 0x0D,
    UnlikelyError = 0x0E,
};

Error makeBleError(BleErrorCode code, const std::string& description);
Error makeAttError(AttError code);

}  // namespace platform
