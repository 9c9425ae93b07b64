#pragma once
// What the offline-record upload screen hears from the upload run that lists and uploads the
// reader's contactless records; every call comes on the main queue.
#include <vector>

#include "reader/command/KLC_QPOBCReadRecord.h"

namespace pos {

class GetQPbocRecordDelegate {
public:
    virtual ~GetQPbocRecordDelegate() = default;
    // The number of records on the reader.
    virtual void onGetQPbocRecordCount(int32_t /*count*/) {}
    // One record was read.
    virtual void onGetAQPbocRecord(const KLC_QPOBCReadRecord& /*record*/) {}
    // All records are read, in the order listed.
    virtual void onGetQPbocRecordComplete(const std::vector<KLC_QPOBCReadRecord>& /*records*/) {}
    // The upload run ended; the records not uploaded (empty when all were).
    virtual void onUploadFailedWithQPbocRecords(const std::vector<KLC_QPOBCReadRecord>& /*records*/) {}
};

}  // namespace pos
