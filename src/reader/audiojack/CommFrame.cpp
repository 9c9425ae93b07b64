/*
 * Writes a frame out as bytes in wire order. Length and LRC are copied as stored, not computed
 * from the data, so the caller must set them first.
 */
#include "reader/audiojack/CommFrame.h"

namespace pos {

platform::Bytes CommFrame::toByteArray() const {
    platform::Bytes bytes;
    bytes.reserve(8 + frameData.size() + frameExtension.size());
    bytes.push_back(frameSTX);
    bytes.push_back(static_cast<uint8_t>(frameType & 0xFF));
    bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(frameNumber) >> 8) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(frameNumber) & 0xFF));
    // Two-byte fields go high byte first: a length of 300 becomes 0x01, 0x2C.
    bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(frameLength) >> 8) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(frameLength) & 0xFF));
    bytes.insert(bytes.end(), frameData.begin(), frameData.end());
    bytes.push_back(frameLRC);
    bytes.push_back(frameETX);
    bytes.insert(bytes.end(), frameExtension.begin(), frameExtension.end());
    return bytes;
}

}  // namespace pos
