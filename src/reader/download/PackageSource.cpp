/*
 * Gives one bounded, random-access view over a file, a caller's stream or bytes in memory. A null
 * stream_ marks the in-memory case, and read, crc16 and endsAtSize branch on it. Ranges are tested
 * against the size fixed at construction, and stream reads move the shared stream position, so
 * each one seeks first.
 */
#include "reader/download/PackageSource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pos {

using platform::Bytes;

std::shared_ptr<PackageSource> PackageSource::openFile(const std::string& path) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) return nullptr;
    // The constructor taking an owned stream is private, which std::make_shared could not call.
    return std::shared_ptr<PackageSource>(new PackageSource(std::move(file), size));
}

// owned_ is declared before stream_ and so is initialised first; swapping the members would make
// get() read an unset pointer.
PackageSource::PackageSource(std::unique_ptr<std::istream> owned, uint64_t size)
    : owned_(std::move(owned)), stream_(owned_.get()), size_(size) {}

PackageSource::PackageSource(std::istream& stream, uint64_t size) : stream_(&stream), size_(size) {}

PackageSource::PackageSource(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

bool PackageSource::read(uint64_t offset, uint8_t* into, size_t count) {
    // Written as a subtraction because offset + count could wrap; the first test keeps size_ -
    // offset from going below zero.
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    if (!stream_) {
        std::memcpy(into, bytes_.data() + offset, count);
        return true;
    }
    // An earlier short read or peek may have left end or fail bits set, and with the fail bit set
    // seekg would not move.
    stream_->clear();
    if (!stream_->seekg(static_cast<std::streamoff>(offset))) return false;
    stream_->read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<size_t>(stream_->gcount()) == count;
}

std::optional<Bytes> PackageSource::read(uint64_t offset, size_t count) {
    Bytes bytes(count);
    if (!read(offset, bytes.data(), count)) return std::nullopt;
    return bytes;
}

std::optional<uint16_t> PackageSource::crc16(uint64_t offset, uint64_t length, uint16_t crc) {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    if (!stream_) return ReaderPackage::crc16(bytes_.data() + offset, static_cast<size_t>(length), crc);
    Bytes piece(static_cast<size_t>(std::min<uint64_t>(length, kPieceSize)));
    // Each piece's result seeds the next, so 150000 bytes are read as 65536, 65536 and 18928 with
    // the same CRC as in one go. A length of 0 returns the starting value unchanged.
    while (length > 0) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
        if (!read(offset, piece.data(), count)) return std::nullopt;
        crc = ReaderPackage::crc16(piece.data(), count, crc);
        offset += count;
        length -= count;
    }
    return crc;
}

bool PackageSource::endsAtSize() {
    if (!stream_) return true;
    stream_->clear();
    if (!stream_->seekg(static_cast<std::streamoff>(size_))) return false;
    // peek looks for a byte just past the recorded size without consuming it; reaching the end is
    // the expected result.
    return stream_->peek() == std::istream::traits_type::eof();
}

}  // namespace pos
