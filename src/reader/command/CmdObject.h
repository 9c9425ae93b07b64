#pragma once
// One queued reader command: its number, its arguments and its two callbacks, with the
// stamp of the exchange that carries it once it is sent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "reader/command/KLC_AID.h"
#include "reader/command/KLC_CalculateMAC.h"
#include "reader/command/KLC_DateTime.h"
#include "reader/command/KLC_DeviceInfo.h"
#include "reader/command/KLC_EMVProgress.h"
#include "reader/command/KLC_EMVResult.h"
#include "reader/command/KLC_EMVStartResult.h"
#include "reader/command/KLC_EMVTradeComplete.h"
#include "reader/command/KLC_EMVTradeInfo.h"
#include "reader/command/KLC_InputPIN.h"
#include "reader/command/KLC_LoadKey.h"
#include "reader/command/KLC_MasterKey.h"
#include "reader/command/KLC_PrintLineStu.h"
#include "reader/command/KLC_PublickKey.h"
#include "reader/command/KLC_QPOBCReadRecord.h"
#include "reader/command/KLC_QPOBCResult.h"
#include "reader/command/KLC_TerminalInfo.h"
#include "reader/command/KLC_TrackDataInfo.h"
#include "reader/command/KLC_TrackInfo.h"

namespace pos {

// The failed callback: a code text and a message text.
using FailedBlock = std::function<void(const std::string& code, const std::string& message)>;

// The success callbacks, one per result kind.
using YesBlock = std::function<void(bool)>;
using BytesBlock = std::function<void(const std::optional<platform::Bytes>&)>;
using TextBlock = std::function<void(const std::string&)>;
using DateTimeBlock = std::function<void(const KLC_DateTime&)>;
using DeviceInfoBlock = std::function<void(const KLC_DeviceInfo&)>;
using CardKindBlock = std::function<void(int32_t)>;
using BatteryBlock = std::function<void(int32_t)>;
using MasterKeyBlock = std::function<void(const KLC_MasterKey&)>;
using TrackBlock = std::function<void(const KLC_TrackDataInfo&)>;
using EMVProgressBlock = std::function<void(const KLC_EMVProgress&)>;
using EMVStartBlock = std::function<void(const KLC_EMVStartResult&)>;
using EMVResultBlock = std::function<void(const KLC_EMVResult&)>;
using QPBOCResultBlock = std::function<void(const KLC_QPOBCResult&)>;
using QPBOCRecordBlock = std::function<void(const KLC_QPOBCReadRecord&)>;

// Card kind and battery level are both integers: they are told apart by a wrapper.
struct CardKindCallback {
    CardKindBlock block;
};
struct BatteryCallback {
    BatteryBlock block;
};

using SuccessCallback =
    std::variant<YesBlock, BytesBlock, TextBlock, DateTimeBlock, DeviceInfoBlock, CardKindCallback, BatteryCallback,
                 MasterKeyBlock, TrackBlock, EMVProgressBlock, EMVStartBlock, EMVResultBlock, QPBOCResultBlock,
                 QPBOCRecordBlock>;

// One argument of a queued operation.
using CmdParam =
    std::variant<int64_t, bool, std::string, platform::Bytes, std::vector<std::string>, KLC_TerminalInfo,
                 KLC_LoadKey, KLC_CalculateMAC, KLC_InputPIN, KLC_TrackInfo, KLC_AID, KLC_PublickKey,
                 KLC_EMVTradeInfo, KLC_EMVTradeComplete, std::vector<KLC_PrintLineStu>>;

struct CmdObject {
    int32_t cmd = 0;
    std::optional<std::vector<CmdParam>> params;  // absent when the operation passed none
    std::vector<SuccessCallback> successCBList;   // exactly one entry
    std::vector<FailedBlock> failedCBList;        // exactly one entry
    // The stamp of the exchange that carries this command; 0 until it is handed to the link.
    uint64_t stamp = 0;
};

}  // namespace pos
