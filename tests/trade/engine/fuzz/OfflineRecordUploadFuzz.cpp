// fuzz-max-len: 65535
// Reads arbitrary bytes as the reader's answer to "read an offline contactless record" and
// builds the upload of that record as the offline-record upload does. The upload's request
// carries the record's bytes whole, as hexadecimal with their length, or is refused.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "reader/command/KLCmdManager.h"
#include "trade/engine/QPbocUploadTrade.h"
#include "tests/support/FuzzScratchHome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::useScratchHome("offline-record-fuzz");
    const auto record = pos::KLCmdManager::RESPONE_QPBOCGETRECORD(platform::Bytes(data, data + size));
    auto upload = pos::QPbocUploadTrade::make();
    upload->qpbocResult = record;
    upload->businessCode = "0000000001";
    upload->hardSN = "SN20261212";
    if (!upload->prepareData()) return 0;
    const size_t length = record.record ? record.record->size() : 0;
    const auto& request = upload->sendJson;
    if (request.at("EMVTCLen") != length || request.at("EMVTC").get<std::string>().size() != 2 * length) std::abort();
    if (!upload->sendData || upload->sendData->empty()) std::abort();
    return 0;
}
