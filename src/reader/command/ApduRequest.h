#pragma once
// A plain command record with a one-byte length (CLA INS P1 P2 Lc data Le).
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

class ApduRequest {
public:
    uint8_t getCla() const { return cla_; }
    void setCla(uint8_t v) { cla_ = v; }
    uint8_t getIns() const { return ins_; }
    void setIns(uint8_t v) { ins_ = v; }
    uint8_t getP1() const { return p1_; }
    void setP1(uint8_t v) { p1_ = v; }
    uint8_t getP2() const { return p2_; }
    void setP2(uint8_t v) { p2_ = v; }
    uint8_t getLe() const { return le_; }
    void setLe(uint8_t v) { le_ = v; }
    const std::optional<platform::Bytes>& getData() const { return data_; }
    void setData(std::optional<platform::Bytes> data) { data_ = std::move(data); }
    // The data length modulo 256 (0 without data).
    uint8_t getLc() const { return data_ ? static_cast<uint8_t>(data_->size() & 0xFF) : 0; }
    platform::Bytes toNSData() const;

private:
    uint8_t cla_ = 0, ins_ = 0, p1_ = 0, p2_ = 0, le_ = 0;
    std::optional<platform::Bytes> data_;
};

}  // namespace pos
