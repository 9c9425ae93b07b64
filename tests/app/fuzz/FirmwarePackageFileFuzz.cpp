// fuzz-max-len: 200000
// A fetched reader firmware package of arbitrary bytes, checked from its file a piece at a
// time as the firmware update checks it: the verdict is the download module's over the whole
// file (package header text, length, CRC, part table, parts inside the file, and parts the
// package download loads). The longest input spans several of the check's 64 KiB pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/FirmwarePackageCheck.h"
#include "platform/foundation/Paths.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"

using pos::ReaderPackage;

namespace {

bool validOverTheWholeFile(const platform::Bytes& bytes) {
    const auto text = ReaderPackage::headerText(bytes);
    pos::CommunicationManagerBase unused;
    return !bytes.empty() && text && ReaderPackage::downloadType(*text) == ReaderPackage::kTypePackage &&
           ReaderPackage::fullCheck(bytes) == ReaderPackage::kValid &&
           pos::CommDownloader::create(unused, nullptr)->loadFromData(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto file = platform::Paths::tmp() / "fuzz-firmware-package.bin";
    if (!platform::Paths::writePrivateFile(file, data, size)) return 0;
    const bool valid = pos::FirmwarePackageCheck::isValidPackage(file);
    if (valid != validOverTheWholeFile(platform::Bytes(data, data + size))) std::abort();
    return 0;
}
