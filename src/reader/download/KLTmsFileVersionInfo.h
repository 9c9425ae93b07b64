#pragma once
// The version of one package part, decoded from the 64-byte version record at its start,
// and the package-level readers built on it (validity, part count, every part's version).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLTmsFileVersionInfo {
    static constexpr size_t kRecordSize = 64;

    std::string Platform;
    std::string SubPlatform;
    std::string FileType;
    std::string MaintainID;
    std::string FileLevel;
    std::string FileSN;
    std::string VersionNum;
    std::string DependVerNum;
    std::string VersionFlag;
    unsigned Year = 0;
    unsigned Month = 0;
    unsigned Day = 0;

    // Part `index` of a valid package, when it has a whole record; else an empty record.
    static KLTmsFileVersionInfo initWithData(const platform::Bytes& package, size_t index);
    // A record of 64 bytes or more; a shorter one gives an empty record.
    static KLTmsFileVersionInfo initWithInfo(const platform::Bytes& record);
    static size_t getFileCount(const platform::Bytes& package);
    static std::vector<KLTmsFileVersionInfo> getFileVersionInfoSet(const platform::Bytes& package);
    static bool checkIsValid(const platform::Bytes& package);

    bool operator==(const KLTmsFileVersionInfo&) const = default;
};

}  // namespace pos
