/*
 * Ties each command number to the manager call that frames it and to the parser for its answer.
 * build reads the queued arguments by position and passes them to a KLCmdManager; deliver later
 * parses the answer and runs the callback at the front of the command's list, if that callback
 * holds the type the result needs. Both need the same command object, because the queued arguments
 * of commands 16 and 17 also choose the parser. A new number needs a case in buildNumbered and
 * either an entry in isYesCommand or a case in deliver.
 */
#include "reader/command/KLCommandTable.h"

#include <algorithm>

#include "core/StringUtil.h"
#include "reader/command/KLCmdManager.h"

namespace pos {

using platform::Bytes;

namespace {

// Reads argument i of the queued list as T; a missing or mistyped argument reads as T{}.
template <typename T>
T arg(const CmdObject& command, size_t i) {
    if (!command.params || i >= command.params->size()) return T{};
    // get_if matches the exact type and converts nothing: a bool queued where num expects an
    // int64_t reads as 0.
    if (const T* value = std::get_if<T>(&(*command.params)[i])) return *value;
    return T{};
}

int64_t num(const CmdObject& c, size_t i) { return arg<int64_t>(c, i); }
// Keeps the low eight bits, so 256 becomes 0 and 300 becomes 44. Time-outs go through timeoutByte
// instead, which caps them.
uint8_t byteArg(const CmdObject& c, size_t i) { return static_cast<uint8_t>(num(c, i) & 0xFF); }
int32_t int32Arg(const CmdObject& c, size_t i) { return static_cast<int32_t>(num(c, i)); }
std::string textArg(const CmdObject& c, size_t i) { return arg<std::string>(c, i); }

// The argument positions used here are the contract with the code that queues a command. Since arg
// falls back to an empty value, a wrong position or type raises no error and the frame is built
// from zeros or empty text.
std::optional<Bytes> buildNumbered(KLCmdManager& m, const CmdObject& c) {
    switch (c.cmd) {
        case 0: return m.CMD_RESETDEVICE();
        case 1: return m.CMD_GETDATETIME();
        case 2: return m.CMD_SETDATETIME(textArg(c, 0));
        case 3: return m.CMD_GETDEVICEINFO();
        case 4: return m.CMD_SETTERMINALINFO(arg<KLC_TerminalInfo>(c, 0));
        case 5: return m.CMD_CONNECTTEST();
        case 6: return m.CMD_WAITINGCARD(KLCommandTable::timeoutByte(num(c, 0)), byteArg(c, 1), textArg(c, 2));
        case 7: return m.CMD_DISPLAYCONTROL(byteArg(c, 0));
        case 8:
            return m.CMD_SHOWTEXTROWCOL(textArg(c, 0), byteArg(c, 1), byteArg(c, 2),
                                        KLCommandTable::timeoutByte(num(c, 3)), byteArg(c, 4));
        case 9:
            return m.CMD_SHOWTEXTFORMAT(textArg(c, 0), byteArg(c, 1), KLCommandTable::timeoutByte(num(c, 2)),
                                        byteArg(c, 3));
        case 10:
            return m.CMD_SHOWTEXTROW(textArg(c, 0), byteArg(c, 1), byteArg(c, 2),
                                     KLCommandTable::timeoutByte(num(c, 3)), byteArg(c, 4));
        case 11: return m.CMD_BUZZER();
        case 12: return m.CMD_QUERYBATTERY();
        case 13: return m.CMD_IMPORTKEY(arg<KLC_LoadKey>(c, 0));
        case 14: return m.CMD_CALCULATEMAC(arg<KLC_CalculateMAC>(c, 0));
        case 15: return m.CMD_GETPIN(arg<KLC_InputPIN>(c, 0));
        case 16: return m.CMD_GETTRACKINFO(arg<KLC_TrackInfo>(c, 0));
        case 17: return m.CMD_GETPAN(arg<bool>(c, 0), byteArg(c, 1), arg<Bytes>(c, 2), byteArg(c, 3));
        case 18: return m.CMD_QUERYMASTERKEY();
        case 19: return m.CMD_GETTERMINALAUTH();
        case 20: return m.CMD_DISPATCHSERVERAUTH(arg<Bytes>(c, 0));
        case 21: return m.CMD_GETUPDATEKEYINFO();
        case 22: return m.CMD_UPDATEMASTERKEY(arg<Bytes>(c, 0));
        case 23: return m.CMD_ENTERFIRMWAREUPDATE();
        case 24: return m.CMD_SETAID(arg<KLC_AID>(c, 0));
        case 25: return m.CMD_CLEARAIDS(byteArg(c, 0));
        case 26: return m.CMD_DELETEAID(textArg(c, 0));
        case 27: return m.CMD_SETDOL(byteArg(c, 0), arg<std::vector<std::string>>(c, 1));
        case 28: return m.CMD_SETPUBKEY(arg<KLC_PublickKey>(c, 0));
        case 29: return m.CMD_CLEARPUBKEY(arg<KLC_PublickKey>(c, 0));
        case 30: return m.CMD_CLEARPUBKEYList(byteArg(c, 0));
        case 31: return m.CMD_EMVSTART(arg<KLC_EMVTradeInfo>(c, 0));
        case 32: return m.CMD_EMVFINALSELECT(textArg(c, 0));
        case 33: return m.CMD_EMVPROGRESS();
        case 34: return m.CMD_EMVCONTINUE(byteArg(c, 0), std::nullopt);
        // Only the first argument is read; the second parameter is passed as absent whatever was
        // queued.
        case 35: return m.CMD_EMVCOMPLETE(byteArg(c, 0), arg<KLC_EMVTradeComplete>(c, 1));
        case 36: return m.CMD_EMVEND();
        case 37: return m.CMD_QPBOCSTART(arg<KLC_EMVTradeInfo>(c, 0));
        case 38: return m.CMD_QPBOCREADRECORD(byteArg(c, 0));
        case 39: return m.CMD_QPBOCGETRECORDNUMS();
        case 40: return m.CMD_QPBOCDELONERECORD(byteArg(c, 0));
        case 41: return m.CMD_QPBOCCLEARALLRECORD();
        case 42: return m.CMD_PRINTTEXT(byteArg(c, 0), arg<std::vector<KLC_PrintLineStu>>(c, 1));
        case 43: return m.CMD_USERSIGNATURE(int32Arg(c, 0), textArg(c, 1));
        case 44: return m.CMD_SELFDEFINE(textArg(c, 0), textArg(c, 1));
        default: return std::nullopt;
    }
}

// Block is named by the caller and Result is deduced. The block runs only when the variant holds
// exactly that type and the block is not empty; otherwise the result is dropped and false tells
// the caller that nobody was called.
template <typename Block, typename Result>
bool call(const SuccessCallback& callback, const Result& result) {
    const Block* block = std::get_if<Block>(&callback);
    if (!block || !*block) return false;
    (*block)(result);
    return true;
}

// Card kind and battery level are both passed as an int32_t, so each callback sits in its own
// wrapper struct, which lets get_if tell them apart.
bool callCardKind(const SuccessCallback& callback, int32_t kind) {
    const auto* wrapped = std::get_if<CardKindCallback>(&callback);
    if (!wrapped || !wrapped->block) return false;
    wrapped->block(kind);
    return true;
}

bool callBattery(const SuccessCallback& callback, int32_t level) {
    const auto* wrapped = std::get_if<BatteryCallback>(&callback);
    if (!wrapped || !wrapped->block) return false;
    wrapped->block(level);
    return true;
}

// Commands whose success result is just true. deliver tests this list before its own switch, so a
// number added here never reaches a parser case there.
bool isYesCommand(int32_t cmd) {
    switch (cmd) {
        case 0: case 2: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 13: case 20: case 22: case 23:
        case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 36: case 40: case 41: case 42:
            return true;
        default:
            return false;
    }
}

}  // namespace

uint8_t KLCommandTable::timeoutByte(int64_t seconds) {
    // Clamping comes before the narrowing cast: 300 gives 255, where a bare cast would give 44,
    // and a negative time gives 0.
    return static_cast<uint8_t>(std::clamp<int64_t>(seconds, 0, 255));
}

std::optional<Bytes> KLCommandTable::build(const CmdObject& command) {
    // A new manager for each call, so nothing held in its members passes from one command to the
    // next.
    KLCmdManager manager;
    return buildNumbered(manager, command);
}

bool KLCommandTable::deliver(const CmdObject& command, const Bytes& data) {
    if (command.successCBList.empty()) return false;
    // Only the first callback is used, and it stays in the list. cb refers into the command, which
    // must therefore stay alive until the block has returned.
    const SuccessCallback& cb = command.successCBList.front();
    const int32_t cmd = command.cmd;
    // The answer data is not looked at here, so the caller must already have settled that the
    // command succeeded.
    if (isYesCommand(cmd)) return call<YesBlock>(cb, true);
    switch (cmd) {
        case 1: return call<DateTimeBlock>(cb, KLCmdManager::RESPON_GETDATETIME(data));
        case 3: return call<DeviceInfoBlock>(cb, KLCmdManager::RESPON_GETDEVICEINFO(data));
        case 6: return callCardKind(cb, KLCmdManager::RESPON_WAITINGCARD(data));
        case 12: return callBattery(cb, KLCmdManager::RESPON_QUERYBATERRY(data));
        case 14: return call<BytesBlock>(cb, KLCmdManager::RESPON_CALCULATEMAC(data));
        case 15: return call<BytesBlock>(cb, KLCmdManager::RESPON_GETPIN(data));
        case 16:
            // The flag comes from the arguments the command was queued with, not from the answer,
            // so they must be unchanged since build. A missing argument reads as a default
            // KLC_TrackInfo.
            return call<TrackBlock>(cb, arg<KLC_TrackInfo>(command, 0).isCipher
                                            ? KLCmdManager::RESPON_GETTRACKINFOCIPHER(data)
                                            : KLCmdManager::RESPON_GETTRACKINFOPLAIN(data));
        case 17:
            // The first argument is the same flag that CMD_GETPAN was given; when it is missing it
            // reads as false and the plain parser is used.
            return call<TextBlock>(cb, arg<bool>(command, 0) ? KLCmdManager::RESPON_GETPANCIPHER(data)
                                                             : KLCmdManager::RESPON_GETPANPLAIN(data));
        case 18: return call<MasterKeyBlock>(cb, KLCmdManager::RESPON_QUERYMASTERKEY(data));
        case 19:
        // Commands 19 and 21 have no parser: the data is passed on as it came, and even empty data
        // is wrapped as a present value.
        case 21: return call<BytesBlock>(cb, std::optional<Bytes>(data));
        case 31: return call<EMVStartBlock>(cb, KLCmdManager::RESPONE_EMVSTART(data));
        case 32: return call<EMVStartBlock>(cb, KLCmdManager::RESPONE_EMVFINALSELECT(data));
        case 33: return call<EMVProgressBlock>(cb, KLCmdManager::RESPON_EMVPROGRESS(data));
        case 34: return call<EMVResultBlock>(cb, KLCmdManager::RESPONE_EMVCONTINUE(data));
        case 35: return call<EMVResultBlock>(cb, KLCmdManager::RESPONE_EMVCOMPLETE(data));
        case 37: return call<QPBOCResultBlock>(cb, KLCmdManager::RESPONE_QPBOCTRADE(data));
        case 38: return call<QPBOCRecordBlock>(cb, KLCmdManager::RESPONE_QPBOCGETRECORD(data));
        case 39: return call<TextBlock>(cb, KLCmdManager::RESPONE_QPBOCRECORDNUMS(data));
        case 43: return call<TextBlock>(cb, KLCmdManager::RESPONE_STARTUSERSINGNATURE(data));
        // The 9000 is fixed text added after the hex of the data, not read from the answer: data
        // 01 02 gives 01029000.
        case 44: return call<TextBlock>(cb, StringUtil::nsdata2HexStr(data) + "9000");
        default: return false;
    }
}

}  // namespace pos
