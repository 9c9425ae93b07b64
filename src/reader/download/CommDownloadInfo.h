#pragma once
// One part of a download file: its type, its range in the file it is read from a block at a
// time, its CRC and sector counts, and the resume point and CRC that the reader reports for it.
#include <cstdint>
#include <memory>

#include "reader/download/PackageSource.h"

namespace pos {

struct CommDownloadInfo {
    uint16_t mDataCRC16 = 0;
    uint16_t mStartSectorNum = 0;
    uint16_t mDeviceCRC16 = 0;
    int mDLDT = 0;
    uint32_t mStartBlockNum = 0;
    uint32_t mTotalBlockNum = 0;
    uint32_t mTotalSectorNum = 0;
    std::shared_ptr<PackageSource> mSource;
    uint64_t mDataOffset = 0;
    uint64_t mDataSize = 0;
};

}  // namespace pos
