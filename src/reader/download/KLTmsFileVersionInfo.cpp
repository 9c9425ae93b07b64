/*
 * Decodes 64-byte version records into text and date fields, and finds those records at the start
 * of a package's parts. initWithInfo does the decoding in three sections, each of which is read
 * only if its bytes contain a dash, so a blank section leaves its fields empty. The package
 * functions go through ReaderPackage's full check first and give empty results for a package that
 * fails it.
 */
#include "reader/download/KLTmsFileVersionInfo.h"

#include <algorithm>

#include "reader/download/ReaderPackage.h"

namespace pos {

using platform::Bytes;

namespace {

// Characters [offset, offset + length) of the record, cut at a zero byte.
std::string field(const Bytes& record, size_t offset, size_t length) {
    std::string text;
    for (size_t i = offset; i < offset + length && i < record.size() && record[i] != 0; ++i)
        text += static_cast<char>(record[i]);
    return text;
}

// Unlike field, this neither stops at a zero byte nor clips to the record, so the record must
// reach offset + length; initWithInfo ensures that with its size test.
size_t dashes(const Bytes& record, size_t offset, size_t length) {
    return static_cast<size_t>(std::count(record.begin() + static_cast<std::ptrdiff_t>(offset),
                                          record.begin() + static_cast<std::ptrdiff_t>(offset + length), '-'));
}

unsigned number(const std::string& digits) {
    unsigned value = 0;
    for (char c : digits) {
        // Stops at the first character that is not a digit, so "2a" gives 2 and an empty text
        // gives 0. Callers pass at most four digits, so the value cannot overflow.
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Platform "-" SubPlatform "-" FileType, the last ended by a blank or the span's end.
void decodePlatform(const Bytes& record, KLTmsFileVersionInfo& info) {
    // For "AB-C-DE x" the fields become AB, C and DE. With only one dash Platform is set and the
    // other two stay empty.
    const std::string span = field(record, 0, 16);
    const size_t first = span.find('-');
    if (first == std::string::npos) return;
    info.Platform = span.substr(0, std::min<size_t>(first, 10));
    const size_t second = span.find('-', first + 1);
    if (second == std::string::npos) return;
    info.SubPlatform = span.substr(first + 1, std::min<size_t>(second - first - 1, 4));
    const std::string rest = span.substr(second + 1);
    // Without a blank, find returns npos, the largest size_t, and min then leaves the limit of 10
    // characters.
    info.FileType = rest.substr(0, std::min<size_t>(rest.find(' '), 10));
}

void decodeVersion(const Bytes& record, KLTmsFileVersionInfo& info) {
    info.MaintainID = field(record, 16, 4);
    info.FileLevel = field(record, 21, 1);
    info.FileSN = field(record, 23, 3);
    // The number of dashes selects the layout: "1.00-2.00-AB" has two and fills all three fields,
    // "1.00-AB" has one and no depended version, and none means just a two-character flag. Three
    // or more leave these fields empty.
    switch (dashes(record, 32, 16)) {
        case 2:
            info.VersionNum = field(record, 32, 4);
            info.DependVerNum = field(record, 37, 4);
            info.VersionFlag = field(record, 42, 2);
            break;
        case 1:
            info.VersionNum = field(record, 32, 4);
            info.VersionFlag = field(record, 37, 2);
            break;
        case 0:
            info.VersionFlag = field(record, 32, 2);
            break;
        default:
            break;
    }
}

}  // namespace

KLTmsFileVersionInfo KLTmsFileVersionInfo::initWithInfo(const Bytes& record) {
    KLTmsFileVersionInfo info;
    if (record.size() < kRecordSize) return info;
    if (dashes(record, 0, 16) > 0) decodePlatform(record, info);
    // The window covers bytes 16 to 47, so a dash among the first 16 of them is enough to get here
    // even when the version span itself has none.
    if (dashes(record, 16, 32) > 0) decodeVersion(record, info);
    // In a date such as 2024-05-17 the dashes take bytes 52 and 55, which is why month and day
    // start at 53 and 56.
    if (dashes(record, 48, 16) > 0) {
        info.Year = number(field(record, 48, 4));
        info.Month = number(field(record, 53, 2));
        info.Day = number(field(record, 56, 2));
    }
    return info;
}

KLTmsFileVersionInfo KLTmsFileVersionInfo::initWithData(const Bytes& package, size_t index) {
    if (!checkIsValid(package) || index >= getFileCount(package)) return {};
    const auto part = ReaderPackage::part(package, index);
    if (!part || part->size() < kRecordSize) return {};
    return initWithInfo(*part);
}

size_t KLTmsFileVersionInfo::getFileCount(const Bytes& package) {
    return checkIsValid(package) ? ReaderPackage::partCount(package) : 0;
}

std::vector<KLTmsFileVersionInfo> KLTmsFileVersionInfo::getFileVersionInfoSet(const Bytes& package) {
    std::vector<KLTmsFileVersionInfo> set;
    const size_t count = getFileCount(package);
    // A part without a whole record adds an empty entry instead of being left out, so positions in
    // the result match part indexes.
    for (size_t i = 0; i < count; ++i) set.push_back(initWithData(package, i));
    return set;
}

bool KLTmsFileVersionInfo::checkIsValid(const Bytes& package) {
    return ReaderPackage::fullCheck(package) == ReaderPackage::kValid;
}

}  // namespace pos
