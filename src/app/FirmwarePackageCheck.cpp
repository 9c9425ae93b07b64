/*
 * Judges a package by its opening magic, then by the plan drawn from its parts, then by where the
 * stream ends. The path overload takes the size and opens the file for the stream overload, which
 * decides.
 */
#include "app/FirmwarePackageCheck.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "reader/download/DownloadPlan.h"
#include "reader/download/PackageSource.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

bool FirmwarePackageCheck::isValidPackage(const std::filesystem::path& file) {
    std::error_code error;
    // The size is taken before the file is opened, so bytes added in between show up in the end
    // test.
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error) return false;
    std::ifstream in(file, std::ios::binary);
    return in && isValidPackage(in, size);
}

bool FirmwarePackageCheck::isValidPackage(std::istream& in, uint64_t size) {
    PackageSource source(in, size);
    const size_t magicLength = std::strlen(ReaderPackage::kMagic);
    const auto magic = source.read(0, magicLength);
    if (!magic || std::memcmp(magic->data(), ReaderPackage::kMagic, magicLength) != 0) return false;
    // The parts' own CRCs are not computed for this plan. A plan of another file type, or one with
    // no parts, is refused as well.
    const auto plan = DownloadPlan::ofParts(source, DownloadPlan::PartCrcs::Skipped);
    if (!plan || plan->fileType != ReaderPackage::kTypePackage || plan->parts.empty()) return false;
    // The file must not have grown since its size was taken: the CRC covers it to its end.
    return source.endsAtSize();
}

}  // namespace pos
