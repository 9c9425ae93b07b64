#include "sim/update/StreamedFirmwarePackage.h"

#include <algorithm>
#include <cstring>

#include "sim/update/FirmwarePackage.h"

namespace sim {

namespace {

constexpr size_t kStreamedCrcOffset = 16;
constexpr size_t kStreamedCountOffset = 18;
// The register after a zero byte is the register times x^8 modulo the CRC polynomial, which is
// (x + 1) times a primitive polynomial of degree 15: x's order is 2^15 - 1, so after that many
// zero bytes the register is back where it was.
constexpr uint64_t kZeroBytesPeriod = 32767;

void putStreamedLittle(platform::Bytes& data, size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

StreamedFirmwarePackage::StreamedFirmwarePackage(uint64_t length, const std::string& partText)
    : length_(std::max<uint64_t>(length, kHeadSize)), head_(kHeadSize, 0) {
    const char* magic = "Zelqa-UNS";
    std::memcpy(head_.data(), magic, std::strlen(magic));
    putStreamedLittle(head_, kStreamedCountOffset, 1, 2);
    const size_t partStart = FirmwarePackage::kHeaderSize + FirmwarePackage::kEntrySize;
    putStreamedLittle(head_, FirmwarePackage::kHeaderSize, partStart, 4);
    putStreamedLittle(head_, FirmwarePackage::kHeaderSize + 4, length_ - partStart, 4);
    std::memcpy(head_.data() + partStart, partText.data(), std::min<size_t>(partText.size(), 15));
    putStreamedLittle(head_, kStreamedCrcOffset, crc(), 2);
}

uint16_t StreamedFirmwarePackage::crc() const {
    const uint16_t overHead = FirmwarePackage::crc16(head_.data() + kStreamedCountOffset, head_.size() - kStreamedCountOffset);
    const platform::Bytes zeros(static_cast<size_t>((length_ - kHeadSize) % kZeroBytesPeriod), 0);
    return FirmwarePackage::crc16(zeros.data(), zeros.size(), overHead);
}

size_t StreamedFirmwarePackage::read(uint64_t offset, uint8_t* out, size_t size) const {
    if (offset >= length_) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, length_ - offset));
    std::memset(out, 0, count);
    if (offset < head_.size()) {
        const size_t fromHead = std::min(count, head_.size() - static_cast<size_t>(offset));
        std::memcpy(out, head_.data() + offset, fromHead);
    }
    return count;
}

}  // namespace sim
