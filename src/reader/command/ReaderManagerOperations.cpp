// The queued reader operations of ReaderManager: each checks and clamps its arguments,
// queues one command with them in table order and returns at once.
#include <algorithm>

#include "reader/command/ReaderManager.h"

namespace pos {

using platform::Bytes;

namespace {

// The alternative is named outright, so int32_t, uint32_t and uint8_t arguments alike are stored
// as int64_t. Code that reads a queued number has one type to look for, whatever the operation's
// signature says.
CmdParam number(int64_t value) { return CmdParam(std::in_place_type<int64_t>, value); }
// Builds a new string inside the parameter. The command is sent later from the main queue, when
// the caller's string may be gone.
CmdParam textParam(const std::string& value) { return CmdParam(std::in_place_type<std::string>, value); }
CmdParam bytesParam(const Bytes& value) { return CmdParam(std::in_place_type<Bytes>, value); }

// Zero is tested apart because std::min alone would let it through: 0 gives 1, 2 stays 2, 7 gives
// 3. A negative number converted to uint32_t by a caller arrives as a huge value and ends at 3.
uint32_t clampRow(uint32_t row) { return row == 0 ? 1 : std::min<uint32_t>(row, 3); }
uint32_t clampColumn(uint32_t col) { return col == 0 ? 1 : std::min<uint32_t>(col, 16); }

}  // namespace

// The common way into addCMDToList. The number given here decides both how KLCommandTable builds
// the frame and how it delivers the answer, so number, parameter order and callback type must
// change together. A callback of the wrong kind shows up only once the reader has answered, as a
// call of the failed callback with kUnparsableAnswer.
void ReaderManager::queue(int32_t cmd, std::vector<CmdParam> params, SuccessCallback success, FailedBlock failed) {
    // An operation without arguments is queued with no parameter list at all, not with an empty
    // one.
    addCMDToList(cmd, params.empty() ? std::nullopt : std::optional<std::vector<CmdParam>>(std::move(params)),
                 std::move(success), std::move(failed));
}

// An empty success callback does not make the command silent: a good answer then cannot be
// delivered and goes to the failed callback instead.
void ReaderManager::KLA_ResetDevice(YesBlock s, FailedBlock f) { queue(0, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_GetDateTime(DateTimeBlock s, FailedBlock f) { queue(1, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_SetDateTime(const std::string& dateTime, YesBlock s, FailedBlock f) {
    queue(2, {textParam(dateTime)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_GetDeviceInfo(DeviceInfoBlock s, FailedBlock f) { queue(3, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_SetTerminalInfo(const KLC_TerminalInfo& info, YesBlock s, FailedBlock f) {
    queue(4, {CmdParam(info)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_ConnectTest(YesBlock s, FailedBlock f) { queue(5, {}, std::move(s), std::move(f)); }

void ReaderManager::KLA_WaitingCard(int32_t timeout, int32_t cardTypes, const std::string& amount, CardKindBlock s,
                                    FailedBlock f) {
    // 5 becomes 10, 30 stays, 90 becomes 60. The upper bound keeps the wait below the default send
    // time-out of 70000 ms, so the reader can answer before the exchange is given up;
    // setSendTimeout with a smaller value removes that margin.
    const int32_t held = std::clamp(timeout, 10, 60);
    // The block is wrapped in CardKindCallback, so the command carries that type rather than the
    // bare block, and delivery has to look for the wrapper.
    queue(6, {number(held), number(cardTypes), textParam(amount)}, CardKindCallback{std::move(s)}, std::move(f));
}

void ReaderManager::KLA_DisplayControl(int32_t control, YesBlock s, FailedBlock f) {
    queue(7, {number(control)}, std::move(s), std::move(f));
}

void ReaderManager::KLA_ShowRowColText(const std::string& t, uint32_t row, uint32_t col, int32_t timeout,
                                       int32_t clearScreen, YesBlock s, FailedBlock f) {
    // Only row and column are clamped; the time-out goes on as given. Row 0 and column 40 are
    // queued as text, 1, 16, timeout, clearScreen.
    queue(8, {textParam(t), number(clampRow(row)), number(clampColumn(col)), number(timeout), number(clearScreen)},
          std::move(s), std::move(f));
}

void ReaderManager::KLA_ShowFormatText(const std::string& t, int32_t format, int32_t timeout, int32_t clearScreen,
                                       YesBlock s, FailedBlock f) {
    queue(9, {textParam(t), number(format), number(timeout), number(clearScreen)}, std::move(s), std::move(f));
}

void ReaderManager::KLA_ShowRowFormatText(const std::string& t, uint32_t row, int32_t format, int32_t timeout,
                                          int32_t clearScreen, YesBlock s, FailedBlock f) {
    // The row sits between text and format, so the format is the third parameter here but the
    // second in command 9.
    queue(10, {textParam(t), number(clampRow(row)), number(format), number(timeout), number(clearScreen)}, std::move(s),
          std::move(f));
}

void ReaderManager::KLA_Buzzer(YesBlock s, FailedBlock f) { queue(11, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_QueryBattery(BatteryBlock s, FailedBlock f) {
    queue(12, {}, BatteryCallback{std::move(s)}, std::move(f));
}
void ReaderManager::KLA_ImportKey(const KLC_LoadKey& key, YesBlock s, FailedBlock f) {
    // The whole structure travels as one parameter; its fields are not checked or split up here.
    // The other operations that take a structure do the same.
    queue(13, {CmdParam(key)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_CalculateMAC(const KLC_CalculateMAC& mac, BytesBlock s, FailedBlock f) {
    queue(14, {CmdParam(mac)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_InputPin(const KLC_InputPIN& pin, BytesBlock s, FailedBlock f) {
    queue(15, {CmdParam(pin)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_QueryTrackInfo(const KLC_TrackInfo& track, TrackBlock s, FailedBlock f) {
    queue(16, {CmdParam(track)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_QueryPAN(bool cipher, int32_t manuCode, const Bytes& random, int32_t forceSwipe, TextBlock s,
                                 FailedBlock f) {
    // The flag is stored as bool, not through number(), so it must be read back as bool while its
    // neighbours are int64_t.
    queue(17, {CmdParam(std::in_place_type<bool>, cipher), number(manuCode), bytesParam(random), number(forceSwipe)},
          std::move(s), std::move(f));
}
void ReaderManager::KLA_QueryMasterKey(MasterKeyBlock s, FailedBlock f) { queue(18, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_GetTerminalAuth(BytesBlock s, FailedBlock f) { queue(19, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_DispatchServerAuth(const Bytes& data, YesBlock s, FailedBlock f) {
    // Empty data still counts as one parameter, so the command keeps its parameter list, unlike
    // one queued with {}.
    queue(20, {bytesParam(data)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_GetUpdateKey(BytesBlock s, FailedBlock f) { queue(21, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_UpdateMasterKey(const Bytes& data, YesBlock s, FailedBlock f) {
    queue(22, {bytesParam(data)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EnterFirmWareUpdate(YesBlock s, FailedBlock f) { queue(23, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_SetAID(const KLC_AID& aid, YesBlock s, FailedBlock f) {
    queue(24, {CmdParam(aid)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_ClearAIDs(int32_t kind, YesBlock s, FailedBlock f) {
    queue(25, {number(kind)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_DeleteAID(const std::string& aidHex, YesBlock s, FailedBlock f) {
    queue(26, {textParam(aidHex)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_SetDOL(int32_t kind, const std::vector<std::string>& dols, YesBlock s, FailedBlock f) {
    // The list is a single parameter however many entries it has; an empty list still leaves two
    // parameters in the command.
    queue(27, {number(kind), CmdParam(dols)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_SetPubKey(const KLC_PublickKey& key, YesBlock s, FailedBlock f) {
    queue(28, {CmdParam(key)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_DeletePubKey(const KLC_PublickKey& key, YesBlock s, FailedBlock f) {
    // Takes the same structure as KLA_SetPubKey; only the command number, 29 instead of 28, tells
    // the two apart.
    queue(29, {CmdParam(key)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_ClearPubKeys(int32_t kind, YesBlock s, FailedBlock f) {
    queue(30, {number(kind)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EMVStart(const KLC_EMVTradeInfo& info, EMVStartBlock s, FailedBlock f) {
    queue(31, {CmdParam(info)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EMVFinalSelect(const std::string& aidHex, EMVStartBlock s, FailedBlock f) {
    // Answers through the same block type as KLA_EMVStart, so a caller can handle both outcomes
    // with one callback.
    queue(32, {textParam(aidHex)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EMVProgress(EMVProgressBlock s, FailedBlock f) { queue(33, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_EMVContinue(int32_t value, const std::optional<std::string>&, EMVResultBlock s,
                                    FailedBlock f) {
    queue(34, {number(value)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EMVComplete(int32_t value, const KLC_EMVTradeComplete& complete, EMVResultBlock s,
                                    FailedBlock f) {
    // The value comes first, as in command 34, and the structure follows it. Both commands answer
    // with the same block type.
    queue(35, {number(value), CmdParam(complete)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_EMVEnd(YesBlock s, FailedBlock f) { queue(36, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_QPBOCStart(const KLC_EMVTradeInfo& info, QPBOCResultBlock s, FailedBlock f) {
    queue(37, {CmdParam(info)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_QPBOCReadRecord(uint8_t index, QPBOCRecordBlock s, FailedBlock f) {
    // The uint8_t is widened without a sign, so index 200 is queued as 200.
    queue(38, {number(index)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_QPBOCGetRecordNum(TextBlock s, FailedBlock f) { queue(39, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_QPBOCDelOneRecord(uint8_t index, YesBlock s, FailedBlock f) {
    queue(40, {number(index)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_QPBOCDelAllRecord(YesBlock s, FailedBlock f) { queue(41, {}, std::move(s), std::move(f)); }
void ReaderManager::KLA_printeMutilLine(uint8_t copies, const std::vector<KLC_PrintLineStu>& lines, YesBlock s,
                                        FailedBlock f) {
    // Three lines to print make two parameters, not four: the copies and the whole vector. No
    // limit is put on either here.
    queue(42, {number(copies), CmdParam(lines)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_startUserSign(uint8_t timeout, const std::string& specialCodeHex, TextBlock s,
                                      FailedBlock f) {
    queue(43, {number(timeout), textParam(specialCodeHex)}, std::move(s), std::move(f));
}
void ReaderManager::KLA_SELFDEFINE(const std::string& cmdHex, const std::string& dataHex, TextBlock s,
                                   FailedBlock f) {
    // Both texts are queued as they come, without a hex check. If no frame can be built from them,
    // the caller learns of it later through the failed callback with kSendFailed, not from this
    // call.
    queue(44, {textParam(cmdHex), textParam(dataHex)}, std::move(s), std::move(f));
}

}  // namespace pos
