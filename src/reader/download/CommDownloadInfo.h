#pragma once
// One part of a download file: its type, bytes, CRC and sector counts, and the resume point
// and CRC that the reader reports for it.
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

struct CommDownloadInfo {
    uint16_t mDataCRC16 = 0;
    uint16_t mStartSectorNum = 0;
    uint16_t mDeviceCRC16 = 0;
    int mDLDT = 0;
    uint32_t mStartBlockNum = 0;
    uint32_t mTotalBlockNum = 0;
    uint32_t mTotalSectorNum = 0;
    platform::Bytes mDownloadData;
};

}  // namespace pos
