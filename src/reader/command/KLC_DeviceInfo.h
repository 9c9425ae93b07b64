#pragma once
// The reader's identity, versions and capabilities.
#include <cstdint>
#include <optional>
#include <string>

#include "core/KLC_TerminalConfig.h"

namespace pos {

struct KLC_DeviceInfo {
    using Text = std::optional<std::string>;
    Text deviceType, deviceModel;
    Text productSN, pinpadSN;
    Text bootSoftVer, ctrlSoftVer, userSoftVer, fileSysVer, hardwareVer;
    Text hardwareSN;
    Text AIDParamVersion, publicKeyVer;  // hex text
    Text ZEPCompanyCode, versionBranch;  // hex text
    std::optional<KLC_TerminalConfig> terminalConig;
    uint8_t ESSSFlag = 0;
    uint8_t SKeyDownFlag = 0;
};

}  // namespace pos
