#pragma once
// Checks a fetched reader firmware package in its file a piece at a time, so that a package
// as large as the reader takes is never held whole: the header starts with the package
// magic, and the reader library's own reading of the package (length, CRC, part table, parts
// inside the file) finds parts to load, so the reader is asked into its update mode only for
// a package its download will take.
#include <cstdint>
#include <filesystem>
#include <istream>

namespace pos {

class FirmwarePackageCheck {
public:
    static bool isValidPackage(const std::filesystem::path& file);
    // The package in `in`, whose size was taken as `size`; a stream holding more than that
    // (a file that grew after its size was taken) is refused.
    static bool isValidPackage(std::istream& in, uint64_t size);
};

}  // namespace pos
