#pragma once
// One reader as the payment host knows it: its two serials, its keys and the identifiers the
// sign-in hands out.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

struct Terminal {
    // The product serial the reader names in the key-management exchange.
    std::string productSerial = "R8EMU0000001";
    // The hardware serial the phone sends as "psam_no".
    std::string hardwareSerial = "HW0000000001";
    // Clear keys, 16 bytes each. The master key starts as the emulated reader's factory key.
    platform::Bytes masterKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::optional<platform::Bytes> trackKey;
    std::optional<platform::Bytes> pinKey;
    std::optional<platform::Bytes> macKey;
    std::string merchantId = "898310048990001";
    std::string terminalId = "10000001";
    std::string merchantName = "测试商户";
    // The highest trace number the terminal has sent (restarted from the journal, which keeps
    // the end of each block handed out in the same note: at least that end).
    int64_t trace = 1;
    // The end of the last block of trace numbers a sign-in handed out: every phone signed in
    // to this reader takes its traces from a block of its own, so no two send the same one.
    int64_t tracesHandedOut = 0;
    std::string batch = "000001";
    // The day the batch was opened, yyyyMMdd (empty until the first sign-in notes it): the first
    // sign-in of a later day opens the next batch, as a host closes the day's batch at its end.
    std::string batchDay;
};

}  // namespace sim
