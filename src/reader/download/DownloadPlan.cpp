/*
 * Turns a download file into the list of byte ranges to send, reading it only through the
 * PackageSource it is given. ofParts takes the kind from the file's header text and hands a
 * package on to ofPackage, which runs checkHeader, loads the part table and then judges the
 * entries one by one; other kinds become a plan with a single part. asOnePart runs the same header
 * check but keeps the package whole, and fullCheck reports a result code instead of a plan. The
 * functions are static and keep nothing between calls, so each one checks the source again for
 * itself.
 */
#include "reader/download/DownloadPlan.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/ByteCursor.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;

// Reads at most 16 bytes, and fewer when the range is shorter, so a short part is not judged by
// bytes that belong to whatever follows it. A failed read and a text that is not UTF-8 both come
// back as nullopt, while a readable text without a keyword gives kTypeNone; callers treat the two
// differently.
std::optional<int> DownloadPlan::kindAt(PackageSource& source, uint64_t offset, uint64_t length) {
    const auto head = source.read(offset, static_cast<size_t>(std::min<uint64_t>(length, ReaderPackage::kHeaderTextSize)));
    if (!head) return std::nullopt;
    const auto text = ReaderPackage::headerText(*head);
    if (!text) return std::nullopt;
    RLogCtrl::makeLog("soft info : %s", text->c_str());
    return ReaderPackage::downloadType(*text);
}

std::optional<DownloadPlan> DownloadPlan::ofParts(PackageSource& source, PartCrcs crcs) {
    // A file of exactly 16 bytes is all header text with nothing behind it, so 17 bytes is the
    // smallest size accepted.
    if (source.size() <= ReaderPackage::kHeaderTextSize) return std::nullopt;
    const auto kind = kindAt(source, 0, source.size());
    if (!kind) {
        RLogCtrl::makeLog("The file is invalid.can't be converted by UTF8!");
        return std::nullopt;
    }
    if (*kind == ReaderPackage::kTypeNone) return std::nullopt;
    RLogCtrl::makeLog("updateDownloadType : %d", *kind);
    // Packages leave before the block number test because that limit applies to each part there,
    // not to the file: a package over 256 MiB is still accepted when every entry is within the
    // limit.
    if (*kind == ReaderPackage::kTypePackage) return ofPackage(source, crcs);
    if (!ReaderPackage::fitsBlockNumbers(source.size())) {
        RLogCtrl::makeLog("updateDownloadParams : %llu bytes are more sectors than block numbers.",
                          static_cast<unsigned long long>(source.size()));
        return std::nullopt;
    }
    // The CRC of a single file is also its announced CRC, so it is computed whichever value crcs
    // has.
    const auto crc = source.crc16(0, source.size());
    if (!crc) return std::nullopt;
    DownloadPlan plan;
    plan.fileType = *kind;
    plan.announcedCrc = *crc;
    plan.parts.push_back(Part{*kind, 0, source.size(), *crc});
    return plan;
}

std::optional<DownloadPlan> DownloadPlan::ofPackage(PackageSource& source, PartCrcs crcs) {
    const ReaderPackage::HeaderCheck check = checkHeader(source);
    if (!check.ok) {
        // Both CRCs are still 0 when the source is empty or its header cannot be read, and they
        // are equal when only the table's extent is wrong, so those failures log their text
        // without numbers.
        if (check.storedCrc != check.computedCrc)
            RLogCtrl::makeLog("%s %u %u %llu", check.error, static_cast<unsigned>(check.storedCrc),
                              static_cast<unsigned>(check.computedCrc), static_cast<unsigned long long>(source.size()));
        else
            RLogCtrl::makeLog("%s", check.error);
        RLogCtrl::makeLog("CheckUNSInfo failure.");
        return std::nullopt;
    }
    DownloadPlan plan;
    plan.fileType = ReaderPackage::kTypePackage;
    // checkHeader has already found this stored value equal to the CRC computed from byte 18 on,
    // so the announce needs no further pass over the file.
    plan.announcedCrc = check.storedCrc;
    RLogCtrl::makeLog("parseUNSInfo : current mUNSCRC is UNS. [0x%x]", plan.announcedCrc);
    RLogCtrl::makeLog("sub file amount = %u ", static_cast<unsigned>(check.partCount));
    // A count of 0 gives an empty table, and the result is then a plan with no parts rather than
    // nullopt.
    const auto table = partTable(source, check.partCount);
    if (!table) return std::nullopt;
    // Parts are pieces of the package, so together they never hold more than the package
    // does; entries that repeat or overlap beyond that are refused rather than sent again and again.
    uint64_t keptBytes = 0;
    for (size_t i = 0; i < table->size(); ++i) {
        const ReaderPackage::PartEntry& entry = (*table)[i];
        RLogCtrl::makeLog("begin parse sub file:%u | %u", entry.offset, entry.length);
        // A part with more sectors than block numbers fails the whole package, whatever kind it is.
        if (!ReaderPackage::fitsBlockNumbers(entry.length)) {
            RLogCtrl::makeLog("parseUNSInfo : sub file %zu has more sectors than block numbers.", i);
            return std::nullopt;
        }
        // The sum is widened before adding: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10
        // in 32 bits and look like a range inside the file.
        if (uint64_t{entry.offset} + entry.length > source.size()) {
            RLogCtrl::makeLog("parseUNSInfo : UNSSubFile range error.");
            return std::nullopt;
        }
        // A part is a control program, user application or parameter file. One that names a
        // package again is skipped: following it would split a package that may hold itself,
        // without end.
        const auto kind = kindAt(source, entry.offset, entry.length);
        // An empty optional compares unequal to kTypePackage, so a part with unreadable text goes
        // on and is counted below before it is skipped.
        if (kind == ReaderPackage::kTypePackage) {
            RLogCtrl::makeLog("parseUNSInfo : sub file %zu is a package, skipped.", i);
            continue;
        }
        // In a package of 1000 bytes, two entries of 600 bytes give 600 and then 1200, and the
        // second one is refused. Parts skipped further down for their size or kind count too, but
        // nested packages, skipped above, do not.
        keptBytes += entry.length;
        if (keptBytes > source.size()) {
            RLogCtrl::makeLog("parseUNSInfo : sub files overlap, together larger than the package.");
            return std::nullopt;
        }
        // Parts too short for a header text, or naming no kind, are skipped.
        if (entry.length <= ReaderPackage::kHeaderTextSize || !kind || *kind == ReaderPackage::kTypeNone) continue;
        // With Skipped the CRC is 0 and the part's bytes are not read here, so such a plan tells
        // which parts exist but not their checksums.
        const auto crc = crcs == PartCrcs::Computed ? source.crc16(entry.offset, entry.length) : uint16_t{0};
        if (!crc) return std::nullopt;
        plan.parts.push_back(Part{*kind, entry.offset, entry.length, *crc});
    }
    return plan;
}

std::optional<DownloadPlan> DownloadPlan::asOnePart(PackageSource& source) {
    if (source.size() <= ReaderPackage::kHeaderTextSize) return std::nullopt;
    const auto kind = kindAt(source, 0, source.size());
    if (!kind) {
        RLogCtrl::makeLog("The file is invalid.can't be converted by UTF8!");
        return std::nullopt;
    }
    // Control, user and parameter files give nullopt here, although ofParts accepts them as single
    // parts.
    if (*kind != ReaderPackage::kTypePackage) return std::nullopt;
    // The whole package is sent as one part, so it must fit the 16-bit block numbers.
    if (!ReaderPackage::fitsBlockNumbers(source.size())) {
        RLogCtrl::makeLog("updateDownloadParams : %llu bytes are more sectors than block numbers.",
                          static_cast<unsigned long long>(source.size()));
        return std::nullopt;
    }
    const ReaderPackage::HeaderCheck check = checkHeader(source);
    if (!check.ok) {
        RLogCtrl::makeLog("%s", check.error);
        return std::nullopt;
    }
    // This CRC runs from byte 0 over the whole file, while the announced one starts at byte 18, so
    // the plan carries two separate values.
    const auto crc = source.crc16(0, source.size());
    if (!crc) return std::nullopt;
    DownloadPlan plan;
    plan.fileType = ReaderPackage::kTypePackage;
    plan.announcedCrc = check.storedCrc;
    plan.parts.push_back(Part{ReaderPackage::kTypePackage, 0, source.size(), *crc});
    return plan;
}

ReaderPackage::HeaderCheck DownloadPlan::checkHeader(PackageSource& source) {
    ReaderPackage::HeaderCheck check;
    if (source.size() == 0) {
        check.error = "parseUNSInfo : unsData == nil";
        return check;
    }
    // Reading the full 128 bytes first also proves the size, so the subtraction of kCountOffset
    // further down cannot go below zero.
    const auto header = source.read(0, ReaderPackage::kHeaderSize);
    if (!header) {
        check.error = "parseUNSInfo : UNS_HEAD len error.";
        return check;
    }
    // The cursor starts at byte 16 and moves on with each read, so the CRC must be taken before
    // the count at byte 18.
    platform::ByteCursor fields(std::span<const uint8_t>(*header).subspan(ReaderPackage::kCrcOffset));
    check.storedCrc = fields.u16le().value_or(0);
    check.partCount = fields.u16le().value_or(0);
    // The range starts right after the stored CRC, which cannot cover itself; the 16 bytes of
    // header text are outside it as well.
    const auto computed = source.crc16(ReaderPackage::kCountOffset, source.size() - ReaderPackage::kCountOffset);
    if (!computed) {
        check.error = "parseUNSInfo : read error.";
        return check;
    }
    check.computedCrc = *computed;
    if (check.storedCrc != check.computedCrc) {
        check.error = "parseUNSInfo : UNSFileCRC Error.";
        return check;
    }
    // The count is unsigned and the table's end is computed in 64 bits, so no count can
    // make the table look shorter than it is.
    if (ReaderPackage::kHeaderSize + uint64_t{ReaderPackage::kEntrySize} * check.partCount > source.size()) {
        // Three entries need 128 + 3 * 32 = 224 bytes, so a file of 223 bytes with that count ends
        // up here.
        check.error = "parseUNSInfo : UNSFileStru len error.";
        return check;
    }
    check.ok = true;
    return check;
}

int DownloadPlan::fullCheck(PackageSource& source) {
    const auto header = source.read(0, ReaderPackage::kHeaderSize);
    if (!header) return ReaderPackage::kTooShort;
    // The match is case-sensitive and must start at byte 0, which is stricter than downloadType,
    // where the keyword may stand anywhere in the header text and in any case.
    if (std::memcmp(header->data(), ReaderPackage::kMagic, std::strlen(ReaderPackage::kMagic)) != 0)
        return ReaderPackage::kBadMagic;
    const ReaderPackage::HeaderCheck check = checkHeader(source);
    // HeaderCheck has no code of its own, so the two CRCs are compared again to tell a checksum
    // failure from a table that runs past the end.
    if (!check.ok) return check.storedCrc != check.computedCrc ? ReaderPackage::kBadCrc : ReaderPackage::kTableOutside;
    const auto table = partTable(source, check.partCount);
    if (!table) return ReaderPackage::kTableOutside;
    for (const auto& entry : *table)
        if (uint64_t{entry.offset} + entry.length > source.size()) return ReaderPackage::kPartOutside;
    return ReaderPackage::kValid;
}

// At most 65535 entries of 32 bytes: the table is read whole, the parts never are.
std::optional<std::vector<ReaderPackage::PartEntry>> DownloadPlan::partTable(PackageSource& source, uint16_t count) {
    const auto bytes = source.read(ReaderPackage::kHeaderSize, size_t{ReaderPackage::kEntrySize} * count);
    if (!bytes) return std::nullopt;
    std::vector<ReaderPackage::PartEntry> table;
    table.reserve(count);
    platform::ByteCursor entries(*bytes);
    for (uint16_t i = 0; i < count; ++i) {
        const auto offset = entries.u32le(), length = entries.u32le();
        // Only the first 8 bytes of an entry are used; the other 24 are skipped so that the next
        // pass starts on an entry boundary, for example entry 2 at byte 128 + 64 = 192.
        if (!offset || !length || !entries.skip(ReaderPackage::kEntrySize - 8)) return std::nullopt;
        table.push_back({*offset, *length});
    }
    return table;
}

}  // namespace pos
