#pragma once
// What a download file gives the reader, read from the file a piece at a time: the parts to
// send (kind, range in the file, CRC) and the CRC the announce carries. The package download
// and the firmware update's check of a fetched package share this reading, so a package the
// check passes is one the download takes.
#include <cstdint>
#include <optional>
#include <vector>

#include "reader/download/PackageSource.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

struct DownloadPlan {
    struct Part {
        int type = ReaderPackage::kTypeNone;
        uint64_t offset = 0;
        uint64_t length = 0;
        uint16_t crc = 0;
    };

    // Whether the parts' CRCs are computed: a check that only asks whether the download takes
    // the file leaves them out and reads the file once instead of twice.
    enum class PartCrcs { Computed, Skipped };

    int fileType = ReaderPackage::kTypeNone;  // the kind the file's own header text names
    uint16_t announcedCrc = 0;                // the package header's stored CRC, or the single file's
    std::vector<Part> parts;

    // A package split into its control program, user application and parameter parts (a
    // part naming a package again or no kind is skipped), or a single file as one part;
    // nullopt when the file is not one the download takes.
    static std::optional<DownloadPlan> ofParts(PackageSource& source, PartCrcs crcs = PartCrcs::Computed);
    // A package sent whole as one part; nullopt when it is not a sound package.
    static std::optional<DownloadPlan> asOnePart(PackageSource& source);
    // The package header check over the file: length, CRC over bytes 18 to the end, part table extent.
    static ReaderPackage::HeaderCheck checkHeader(PackageSource& source);
    // The full check of the version readers over the file: kValid or a negative code.
    static int fullCheck(PackageSource& source);
    // The part table of `count` entries after the package header; nullopt when it passes the file's end.
    static std::optional<std::vector<ReaderPackage::PartEntry>> partTable(PackageSource& source, uint16_t count);

private:
    static std::optional<DownloadPlan> ofPackage(PackageSource& source, PartCrcs crcs);
    // The kind named by the header text of [offset, offset + length); nullopt when the text is not UTF-8.
    static std::optional<int> kindAt(PackageSource& source, uint64_t offset, uint64_t length);
};

}  // namespace pos
