// The EMV parameter download's records: the input bytes are the download (the target turns
// them into the hexadecimal text the host sends). The records read back must rebuild a
// prefix of the input exactly, never more than 30 of them, and every AID or CA-key record
// must come from one of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/StringUtil.h"
#include "trade/engine/VJUtil.h"

using platform::Bytes;
using pos::StringUtil;
using pos::VJUtil;

namespace {

void checkRecords(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes download(data, data + size);
    const std::string text = StringUtil::nsdata2HexStr(download);
    const auto records = VJUtil::getTlvWapperArray(text);
    checkRecords(records.size() <= VJUtil::kMaxRecords);

    Bytes rebuilt;
    std::set<std::string> tags;
    for (const auto& record : records) {
        checkRecords(record.tag.size() == 8);
        checkRecords(record.width >= 0 && static_cast<size_t>(record.width) == record.content.size());
        const Bytes tag = *StringUtil::hexStr2NSData(record.tag);
        rebuilt.insert(rebuilt.end(), tag.begin(), tag.end());
        rebuilt.push_back(static_cast<uint8_t>(record.width >> 8));
        rebuilt.push_back(static_cast<uint8_t>(record.width & 0xFF));
        rebuilt.insert(rebuilt.end(), record.content.begin(), record.content.end());
        tags.insert(record.tag);
    }
    checkRecords(rebuilt.size() <= download.size());
    checkRecords(std::equal(rebuilt.begin(), rebuilt.end(), download.begin()));

    const auto aids = VJUtil::getAIDDicWapper(text);
    checkRecords(aids.size() <= records.size());
    for (const auto& aid : aids) checkRecords(aid.aidType == 2 && aid.aidVersion && tags.count(*aid.aidVersion) == 1);
    const auto keys = VJUtil::getPublicKeyDicWapper(text);
    checkRecords(keys.size() == aids.size());
    for (const auto& key : keys) checkRecords(key.publicVersion && tags.count(*key.publicVersion) == 1);

    // The same bytes read as text (mostly no hexadecimal at all) never read outside them.
    const std::string raw(download.begin(), download.end());
    checkRecords(VJUtil::getTlvWapperArray(raw).size() <= VJUtil::kMaxRecords);
    return 0;
}
