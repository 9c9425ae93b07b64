#pragma once
// Checks a fetched reader firmware package in its file a piece at a time, so that a package
// as large as the reader takes is never held whole: the header names a package, and the
// download module's header and full checks (length, CRC, part table, parts inside the file)
// pass as they would over the whole file.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bytes.h"

namespace pos {

class FirmwarePackageCheck {
public:
    static bool isValidPackage(const std::filesystem::path& file);

private:
    static bool headerNamesAPackage(const platform::Bytes& header);
    static bool partsLieInside(const platform::Bytes& table, uint64_t fileSize);
    // Goes on with the CRC over the rest of the file; false when fewer than `left` bytes follow.
    static bool crcOfTheRest(std::ifstream& in, uint64_t left, uint16_t& crc);
};

}  // namespace pos
