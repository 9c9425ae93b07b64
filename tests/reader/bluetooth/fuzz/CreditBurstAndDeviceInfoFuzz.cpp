// Credit-burst events of arbitrary bytes, five at a time as the module sends them: the credit
// stays inactive until a well-formed event and then counts exactly the credits the well-formed
// events gave. The same bytes as the device information's firmware revision: its four parts
// stay within their bit fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"
#include "reader/bluetooth/CreditBurstData.h"

using pos::CreditBurstData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CreditBurstData burst;
    bool active = false;
    uint64_t given = 0;
    for (size_t at = 0; at < size; at += CreditBurstData::kEventSize) {
        const size_t length = size - at < CreditBurstData::kEventSize ? size - at : CreditBurstData::kEventSize;
        const platform::Bytes event(data + at, data + at + length);
        burst.decodeCreditBurstTransmitEvent(event);
        const bool wellFormed = length == CreditBurstData::kEventSize && event[0] == 0x00 &&
                                event[1] == CreditBurstData::kBurstCommand && (event[2] << 8 | event[3]) >= 3;
        if (!wellFormed) continue;
        active = true;
        given += event[4];
    }
    if (!active && burst.credit() != CreditBurstData::kInactiveCredit) std::abort();
    if (active && burst.credit() != given) std::abort();
    (void)burst.transmitSize();
    (void)burst.canSendCreditBurstTransmit();

    const auto version = pos::BLEClientDriverSpeedupByVendor::parseFirmware(platform::Bytes(data, data + size));
    if (version.FLASH_VER > 7 || version.ROM_VER > 31 || version.FLASH_SUB_VER > 15 || version.CTRL_VER > 15) std::abort();
    return 0;
}
