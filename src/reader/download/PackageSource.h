#pragma once
// A download file read a piece at a time: a file or stream whose size was taken when it was
// opened, or bytes held in memory. Checking and sending a package keep no more than a piece
// of it at once, so a package as large as the reader takes costs pieces of memory, not its size.
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

class PackageSource {
public:
    static constexpr size_t kPieceSize = 64 * 1024;

    // The file at `path`, its size taken now; nullptr when it cannot be opened.
    static std::shared_ptr<PackageSource> openFile(const std::string& path);
    // A stream the caller keeps alive while the source is used, read up to `size` bytes.
    PackageSource(std::istream& stream, uint64_t size);
    // Bytes held by the source.
    explicit PackageSource(platform::Bytes bytes);

    uint64_t size() const { return size_; }
    // `count` bytes from `offset`; false when the range passes the size or the stream ends early.
    bool read(uint64_t offset, uint8_t* into, size_t count);
    std::optional<platform::Bytes> read(uint64_t offset, size_t count);
    // The CRC-16 of a range, going on from `crc`; nullopt when the range cannot be read whole.
    std::optional<uint16_t> crc16(uint64_t offset, uint64_t length, uint16_t crc = ReaderPackage::kCrcInitial);
    // True when nothing follows the size: a file that grew after its size was taken is not
    // the file that was checked.
    bool endsAtSize();

private:
    PackageSource(std::unique_ptr<std::istream> owned, uint64_t size);

    std::unique_ptr<std::istream> owned_;
    std::istream* stream_ = nullptr;
    platform::Bytes bytes_;
    uint64_t size_ = 0;
};

}  // namespace pos
