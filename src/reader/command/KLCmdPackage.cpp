/*
 * Builds one command frame from queued items or raw bytes, and turns an answer's data back into a
 * tag map or a raw copy. Items wait as hex text in two parallel lists and become bytes again in
 * packData. Both directions share one object, and unpacking an answer also empties the waiting
 * items and raw body, so a frame must be packed before an answer is unpacked into the same
 * package.
 */
#include "reader/command/KLCmdPackage.h"

#include <cstdio>

#include "core/KLParseUtil.h"

namespace pos {

using platform::Bytes;

void KLCmdPackage::resetParams() {
    fmDict_.clear();
    tagArray_.clear();
    valueArray_.clear();
    fmData_.clear();
    toData_.clear();
}

void KLCmdPackage::addDictFromTag(const Bytes& tag, uint32_t length, const uint8_t* value) {
    const size_t tagLength = KLParseUtil::GetTagValidLen(tag.data(), tag.size());
    tagArray_.push_back(StringUtil::bytesToHexString(tag.data(), static_cast<int>(tagLength)));
    // Both lists grow together so that index i pairs a tag with its value. A null value is stored
    // as empty text whatever length says, and the item then goes out with length 0.
    valueArray_.push_back(value == nullptr ? std::string()
                                           : StringUtil::bytesToHexString(value, static_cast<int>(length)));
}

void KLCmdPackage::addDictFromTag(const Bytes& tag, const std::optional<Bytes>& value) {
    if (!value) {
        addDictFromTag(tag, 0, nullptr);
        return;
    }
    addDictFromTag(tag, static_cast<uint32_t>(value->size()), value->data());
}

void KLCmdPackage::setDataFromData(const uint8_t* data, size_t length) {
    toData_.assign(data, data + length);
}

namespace {

// BER length field: one byte below 128, 81 n up to 255, 82 hi lo above.
Bytes lengthField(size_t n) {
    // 200 bytes give 81 C8 and 300 give 82 01 2C. The last form holds only 16 bits, so packData
    // checks the size before calling.
    if (n < 128) return {static_cast<uint8_t>(n)};
    if (n < 256) return {0x81, static_cast<uint8_t>(n)};
    return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
}

}  // namespace

std::optional<Bytes> KLCmdPackage::packData(bool toTLV) {
    isToTLV_ = toTLV;
    Bytes body;
    if (toTLV) {
        for (size_t i = 0; i < tagArray_.size() && i < valueArray_.size(); ++i) {
            const Bytes tag = StringUtil::hexStr2NSData(tagArray_[i]).value_or(Bytes{});
            const Bytes value = StringUtil::hexStr2NSData(valueArray_[i]).value_or(Bytes{});
            if (value.size() > kMaxBodyLength) return std::nullopt;
            const Bytes length = lengthField(value.size());
            body.insert(body.end(), tag.begin(), tag.end());
            body.insert(body.end(), length.begin(), length.end());
            body.insert(body.end(), value.begin(), value.end());
        }
    } else {
        body = toData_;
    }
    // Items that each fit can still add up to more than Lc can carry. On this return LC_ keeps its
    // earlier value, while isToTLV_ has already changed.
    if (body.size() > kMaxBodyLength) return std::nullopt;
    LC_ = static_cast<uint16_t>(body.size());
    Bytes frame{CLA_, INS_, P1_, P2_, static_cast<uint8_t>(LC_ >> 8), static_cast<uint8_t>(LC_ & 0xFF)};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(LE_);
    return frame;
}

bool KLCmdPackage::MakeupDict(TLVDictionary& target, const uint8_t* data, size_t size) {
    target.clear();
    if (data == nullptr || size == 0) return false;
    TLVDictionary working;
    // Parsing fills a separate map, so a failure halfway leaves target empty and not partly
    // filled.
    if (!StringUtil::parseTLV(Bytes(data, data + size), working)) return false;
    target = std::move(working);
    return true;
}

void KLCmdPackage::unpackApduData(const Bytes& data) {
    resetParams();
    // Empty data also fails here and is kept as raw bytes with isFmTLV_ false.
    if (MakeupDict(fmDict_, data.data(), data.size())) {
        isFmTLV_ = true;
        return;
    }
    fmData_ = data;
    isFmTLV_ = false;
}

// The pointer leads into fmDict_, so it must not be used after the next reset or unpack.
const Bytes* KLCmdPackage::valueOf(std::string_view tagHex) const {
    const auto tag = StringUtil::hexStr2NSData(tagHex);
    if (!tag) return nullptr;
    const auto found = fmDict_.find(*tag);
    return found == fmDict_.end() ? nullptr : &found->second;
}

namespace {

std::string joinedList(const std::vector<std::string>& items) {
    std::string text = "(";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text + ")";
}

}  // namespace

std::string KLCmdPackage::description() const {
    std::string dict = "{";
    for (const auto& [tag, value] : fmDict_)
        dict += StringUtil::nsdata2HexStr(tag) + " = " + StringUtil::nsdata2HexStr(value) + "; ";
    dict += "}";
    char head[128];
    std::snprintf(head, sizeof head, "CLA=%02x INS=%02x LC=%04x LE=%02x SW1=%02x SW2=%02x isFmTLV=%d ", CLA_, INS_,
                  LC_, LE_, SW1_, SW2_, isFmTLV_ ? 1 : 0);
    return std::string(head) + "fmTLV=" + dict + " fmDATA=" + StringUtil::nsdata2HexStr(fmData_) +
           " isToTLV=" + std::to_string(isToTLV_ ? 1 : 0) + " tagArray=" + joinedList(tagArray_) +
           " valueArray=" + joinedList(valueArray_) + " toDATA=" + StringUtil::nsdata2HexStr(toData_);
}

}  // namespace pos
