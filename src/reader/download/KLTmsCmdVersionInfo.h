#pragma once
// The versions a reader reports in its version reply: hardware, EMV kernel, key and PIN pad
// versions and the version records of the eight parts it holds.
#include <array>
#include <string>

#include "platform/foundation/Bytes.h"
#include "reader/download/KLTmsFileVersionInfo.h"

namespace pos {

struct KLTmsCmdVersionInfo {
    static constexpr size_t kReplySize = 609;

    int PhaseType = 0;  // 0 no data, 2 a reply of exactly 609 bytes, 1 any other length
    std::string EmvKernelVer;
    std::string HardwareType;
    std::string KeyVer;
    std::string PedVer;
    std::array<KLTmsFileVersionInfo, 8> FileVerInfos;

    // A reply shorter than 609 bytes gives empty fields.
    static KLTmsCmdVersionInfo initWithData(const platform::Bytes& reply);
};

}  // namespace pos
