// Feeds arbitrary files through the package header checks, the part table and the download
// engine's file classification; every part handed back must lie inside the input.
#include <cstddef>
#include <cstdint>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes file(data, data + size);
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
            if (info.mDownloadData.size() > size || info.mTotalSectorNum != pos::ReaderPackage::sectorCount(info.mDownloadData.size()))
                __builtin_trap();
    }
    return 0;
}
