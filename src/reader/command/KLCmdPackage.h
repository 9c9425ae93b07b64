#pragma once
// One reader command frame being packed (header, TLV or raw body) and one answer's data
// being split into a tag map or kept as raw bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/StringUtil.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class KLCmdPackage {
public:
    // The largest body and the largest item value the two-byte length fields can carry.
    static constexpr size_t kMaxBodyLength = 0xFFFF;

    KLCmdPackage() = default;

    // Empties the answer map, the tag and value lists and both data buffers; the header
    // bytes and the flags stay.
    void resetParams();
    // Appends one item: the tag (measured by the BER rule) and length bytes of value.
    void addDictFromTag(const platform::Bytes& tag, uint32_t length, const uint8_t* value);
    // The same with a byte string; an absent one adds the tag with an empty value.
    void addDictFromTag(const platform::Bytes& tag, const std::optional<platform::Bytes>& value);
    void setDataFromData(const uint8_t* data, size_t length);
    // The frame CLA INS P1 P2 Lc(2) body Le, the body being the items (TLV mode) or the raw
    // data. std::nullopt when the body or an item's value is longer than 65535 bytes: such a
    // frame cannot be described by its length fields and is never wrapped.
    std::optional<platform::Bytes> packData(bool toTLV);
    // Splits data into whole items into target; false (and target empty) for no data or
    // bytes that do not split exactly.
    static bool MakeupDict(TLVDictionary& target, const uint8_t* data, size_t size);
    // Resets the package, then keeps the answer data as a tag map or as raw bytes.
    void unpackApduData(const platform::Bytes& data);

    uint8_t CLA() const { return CLA_; }
    void setCLA(uint8_t v) { CLA_ = v; }
    uint8_t INS() const { return INS_; }
    void setINS(uint8_t v) { INS_ = v; }
    uint8_t P1() const { return P1_; }
    void setP1(uint8_t v) { P1_ = v; }
    uint8_t P2() const { return P2_; }
    void setP2(uint8_t v) { P2_ = v; }
    uint16_t LC() const { return LC_; }
    void setLC(uint16_t v) { LC_ = v; }
    uint8_t LE() const { return LE_; }
    void setLE(uint8_t v) { LE_ = v; }
    uint8_t SW1() const { return SW1_; }
    void setSW1(uint8_t v) { SW1_ = v; }
    uint8_t SW2() const { return SW2_; }
    void setSW2(uint8_t v) { SW2_ = v; }
    bool isToTLV() const { return isToTLV_; }
    bool isFmTLV() const { return isFmTLV_; }
    const platform::Bytes& fmData() const { return fmData_; }
    const platform::Bytes& toData() const { return toData_; }
    const TLVDictionary& fmDict() const { return fmDict_; }
    const std::vector<std::string>& tagArray() const { return tagArray_; }
    const std::vector<std::string>& valueArray() const { return valueArray_; }
    // The value of a tag of the last answer (given as hex text, e.g. "ff0e"), or nullptr.
    const platform::Bytes* valueOf(std::string_view tagHex) const;

    std::string description() const;

private:
    uint8_t CLA_ = 0, INS_ = 0, LE_ = 0, P1_ = 0, P2_ = 0, SW1_ = 0, SW2_ = 0;
    bool isToTLV_ = false;
    bool isFmTLV_ = false;
    uint16_t LC_ = 0;
    platform::Bytes fmData_;
    platform::Bytes toData_;
    TLVDictionary fmDict_;
    std::vector<std::string> tagArray_;
    std::vector<std::string> valueArray_;
};

}  // namespace pos
