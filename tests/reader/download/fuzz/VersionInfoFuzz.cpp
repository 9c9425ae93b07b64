// The reader's download-management answers from arbitrary bytes: its version answer and the
// file information records, read from a reply, a record or a package. A reply's phase follows
// its length, and a package's records are as many as it says it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reader/download/KLTmsCmdVersionInfo.h"
#include "reader/download/KLTmsFileVersionInfo.h"

using pos::KLTmsCmdVersionInfo;
using pos::KLTmsFileVersionInfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes bytes(data, data + size);
    const auto version = KLTmsCmdVersionInfo::initWithData(bytes);
    const int phase = size == 0 ? 0 : size == KLTmsCmdVersionInfo::kReplySize ? 2 : 1;
    if (version.PhaseType != phase) std::abort();

    const auto record = KLTmsFileVersionInfo::initWithInfo(bytes);
    if (size < KLTmsFileVersionInfo::kRecordSize && !(record == KLTmsFileVersionInfo{})) std::abort();
    if (record.Month > 99 || record.Day > 99) std::abort();

    const size_t count = KLTmsFileVersionInfo::getFileCount(bytes);
    const auto records = KLTmsFileVersionInfo::getFileVersionInfoSet(bytes);
    if (KLTmsFileVersionInfo::checkIsValid(bytes) && records.size() != count) std::abort();
    for (size_t index = 0; index < count + 2; ++index) (void)KLTmsFileVersionInfo::initWithData(bytes, index);
    return 0;
}
