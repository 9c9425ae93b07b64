#include "app/FirmwarePackageCheck.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/foundation/ByteCursor.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

namespace {

constexpr size_t kPiece = 64 * 1024;

bool readExactly(std::ifstream& in, uint8_t* into, size_t count) {
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in.gcount()) == count;
}

}  // namespace

bool FirmwarePackageCheck::isValidPackage(const std::filesystem::path& file) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error || size < ReaderPackage::kHeaderSize) return false;
    std::ifstream in(file, std::ios::binary);
    platform::Bytes header(ReaderPackage::kHeaderSize);
    if (!in || !readExactly(in, header.data(), header.size()) || !headerNamesAPackage(header)) return false;
    platform::ByteCursor fields(std::span<const uint8_t>(header).subspan(ReaderPackage::kCrcOffset));
    const auto storedCrc = fields.u16le(), count = fields.u16le();
    if (!storedCrc || !count) return false;
    // At most 65535 entries of 32 bytes: the table is read whole, the parts never are.
    const uint64_t tableSize = uint64_t{ReaderPackage::kEntrySize} * *count;
    if (ReaderPackage::kHeaderSize + tableSize > size) return false;
    platform::Bytes table(static_cast<size_t>(tableSize));
    if (!readExactly(in, table.data(), table.size()) || !partsLieInside(table, size)) return false;
    uint16_t crc = ReaderPackage::crc16(header.data() + ReaderPackage::kCountOffset,
                                        ReaderPackage::kHeaderSize - ReaderPackage::kCountOffset);
    crc = ReaderPackage::crc16(table.data(), table.size(), crc);
    if (!crcOfTheRest(in, size - ReaderPackage::kHeaderSize - tableSize, crc)) return false;
    // The file must not have grown since its size was taken: the CRC covers it to its end.
    return in.peek() == std::ifstream::traits_type::eof() && crc == *storedCrc;
}

bool FirmwarePackageCheck::headerNamesAPackage(const platform::Bytes& header) {
    const auto text = ReaderPackage::headerText(header);
    return text && ReaderPackage::downloadType(*text) == ReaderPackage::kTypePackage &&
           std::memcmp(header.data(), ReaderPackage::kMagic, std::strlen(ReaderPackage::kMagic)) == 0;
}

bool FirmwarePackageCheck::partsLieInside(const platform::Bytes& table, uint64_t fileSize) {
    platform::ByteCursor entries(table);
    while (!entries.atEnd()) {
        const auto offset = entries.u32le(), length = entries.u32le();
        if (!offset || !length || !entries.skip(ReaderPackage::kEntrySize - 8)) return false;
        if (uint64_t{*offset} + *length > fileSize) return false;
    }
    return true;
}

bool FirmwarePackageCheck::crcOfTheRest(std::ifstream& in, uint64_t left, uint16_t& crc) {
    platform::Bytes piece(kPiece);
    while (left > 0) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!readExactly(in, piece.data(), count)) return false;
        crc = ReaderPackage::crc16(piece.data(), count, crc);
        left -= count;
    }
    return true;
}

}  // namespace pos
