#pragma once
// One reader answer split into its data and the status bytes SW1 SW2.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

class ApduResponse {
public:
    ApduResponse() = default;
    // The answer split at its last two bytes; std::nullopt for fewer than 2 bytes.
    static std::optional<ApduResponse> initWithData(const platform::Bytes& answer);

    const platform::Bytes& getData() const { return data_; }
    uint8_t getSW1() const { return sw1_; }
    uint8_t getSW2() const { return sw2_; }
    void setData(platform::Bytes data) { data_ = std::move(data); }
    void setSW1(uint8_t v) { sw1_ = v; }
    void setSW2(uint8_t v) { sw2_ = v; }
    platform::Bytes toNSData() const;
    bool isApduStateSuccess() const { return sw1_ == 0x90 && sw2_ == 0x00; }

private:
    platform::Bytes data_;
    uint8_t sw1_ = 0;
    uint8_t sw2_ = 0;
};

}  // namespace pos
