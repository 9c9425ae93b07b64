// Feeds arbitrary files through the package header checks, the part table and the download
// engine's file classification; every part handed back must lie inside the input.
#include <cstddef>
#include <cstdint>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"

namespace {

void check(const platform::Bytes& file) {
    const size_t size = file.size();
    pos::ReaderPackage::checkHeader(file);
    const int code = pos::ReaderPackage::fullCheck(file);
    const uint16_t count = pos::ReaderPackage::partCount(file);
    for (size_t i = 0; i < count; ++i) {
        const auto part = pos::ReaderPackage::part(file, i);
        if (code == pos::ReaderPackage::kValid && !part) __builtin_trap();
        if (part && part->size() > size) __builtin_trap();
    }
    pos::CommunicationManagerBase unused;
    auto downloader = pos::CommDownloader::create(unused, nullptr);
    if (downloader->loadFromData(file)) {
        for (const auto& info : downloader->downloadInfos())
            if (info.mDataSize > size || info.mTotalSectorNum != pos::ReaderPackage::sectorCount(info.mDataSize))
                __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes file(data, data + size);
    check(file);
    // Again with the stored CRC made right, so that the part count and the part table are
    // reached by most inputs, not only by those that happen to carry a matching CRC.
    if (size >= pos::ReaderPackage::kHeaderSize) {
        using pos::ReaderPackage;
        const uint16_t crc = ReaderPackage::crc16(file.data() + ReaderPackage::kCountOffset,
                                                  size - ReaderPackage::kCountOffset);
        file[ReaderPackage::kCrcOffset] = static_cast<uint8_t>(crc);
        file[ReaderPackage::kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
        check(file);
    }
    return 0;
}
