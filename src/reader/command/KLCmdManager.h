#pragma once
// Turns one reader operation into its command frame (the CMD_ builders) and one answer's
// data into the operation's result (the RESPON_ parsers).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "reader/command/KLCmdPackage.h"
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

class KLCmdManager {
public:
    using Bytes = platform::Bytes;
    using Text = std::optional<std::string>;
    // A frame, or std::nullopt when the command cannot be framed (a body or value over the
    // two-byte length, a display text over 255 bytes, or no bytes at all to send).
    using Frame = std::optional<Bytes>;

    // Builders. Byte arguments are cut to their low 8 bits.
    Frame CMD_RESETDEVICE();
    Frame CMD_GETDATETIME();
    Frame CMD_SETDATETIME(const Text& dateTime);
    Frame CMD_GETDEVICEINFO();
    Frame CMD_SETTERMINALINFO(const KLC_TerminalInfo& info);
    Frame CMD_CONNECTTEST();
    Frame CMD_WAITINGCARD(uint8_t timeout, int32_t cardTypes, const Text& amount);
    Frame CMD_DISPLAYCONTROL(int32_t control);
    Frame CMD_SHOWTEXTROWCOL(const Text& text, uint8_t row, uint8_t col, uint8_t timeout, uint8_t clear);
    Frame CMD_SHOWTEXTFORMAT(const Text& text, int32_t style, uint8_t timeout, uint8_t clear);
    Frame CMD_SHOWTEXTROW(const Text& text, uint8_t row, int32_t style, uint8_t timeout, uint8_t clear);
    Frame CMD_BUZZER();
    Frame CMD_QUERYBATTERY();
    Frame CMD_IMPORTKEY(const KLC_LoadKey& key);
    Frame CMD_CALCULATEMAC(const KLC_CalculateMAC& mac);
    Frame CMD_GETPIN(const KLC_InputPIN& pin);
    Frame CMD_GETTRACKINFO(const KLC_TrackInfo& track);
    Frame CMD_GETPAN(bool cipher, int32_t manuCode, const std::optional<Bytes>& random, int32_t swipeFlag);
    Frame CMD_QUERYMASTERKEY();
    Frame CMD_GETTERMINALAUTH();
    Frame CMD_DISPATCHSERVERAUTH(const Bytes& data);
    Frame CMD_GETUPDATEKEYINFO();
    Frame CMD_UPDATEMASTERKEY(const Bytes& data);
    // Not a frame: the fixed 12-byte firmware-update sequence.
    Frame CMD_ENTERFIRMWAREUPDATE();
    Frame CMD_SETAID(const KLC_AID& aid);
    Frame CMD_CLEARAIDS(int32_t kind);
    Frame CMD_DELETEAID(const Text& aidHex);
    Frame CMD_SETDOL(int32_t kind, const std::vector<std::string>& dols);
    Frame CMD_SETPUBKEY(const KLC_PublickKey& key);
    Frame CMD_CLEARPUBKEY(const KLC_PublickKey& key);
    Frame CMD_CLEARPUBKEYList(int32_t kind);
    Frame CMD_EMVSTART(const KLC_EMVTradeInfo& info);
    Frame CMD_EMVFINALSELECT(const Text& aidHex);
    Frame CMD_EMVPROGRESS();
    Frame CMD_EMVCONTINUE(int32_t value, const Text& offlinePinHex);
    Frame CMD_EMVCOMPLETE(int32_t value, const KLC_EMVTradeComplete& complete);
    Frame CMD_EMVEND();
    Frame CMD_QPBOCSTART(const KLC_EMVTradeInfo& info);
    Frame CMD_QPBOCREADRECORD(uint8_t index);
    Frame CMD_QPBOCDELONERECORD(uint8_t index);
    Frame CMD_QPBOCGETRECORDNUMS();
    Frame CMD_QPBOCCLEARALLRECORD();
    Frame CMD_USERSIGNATURE(int32_t timeout, const Text& specialCodeHex);
    Frame CMD_PRINTTEXT(int32_t copies, const std::vector<KLC_PrintLineStu>& lines);
    // Not a frame: the hex decoding of the two texts joined (nothing for an odd total).
    Frame CMD_SELFDEFINE(const std::string& cmdHex, const std::string& dataHex);

    // Display-text fragments in the style of FF15 (no builder uses them).
    static Bytes CMD_SHOWTEXTROWCOL_Format_Build(const Bytes& text, uint8_t length, int32_t format);
    static Bytes CMD_SHOWTEXTROWCOL_RowFormat_Build(const Bytes& sofar, const Bytes& text, uint8_t length, uint8_t row,
                                                    int32_t format);

    // Parsers: they never fail; missing tags give the defaults.
    static KLC_DateTime RESPON_GETDATETIME(const Bytes& data);
    static KLC_DeviceInfo RESPON_GETDEVICEINFO(const Bytes& data);
    static int32_t RESPON_WAITINGCARD(const Bytes& data);
    static int32_t RESPON_QUERYBATERRY(const Bytes& data);
    static std::optional<Bytes> RESPON_CALCULATEMAC(const Bytes& data);
    static std::optional<Bytes> RESPON_GETPIN(const Bytes& data);
    static KLC_TrackDataInfo RESPON_GETTRACKINFOCIPHER(const Bytes& data);
    static KLC_TrackDataInfo RESPON_GETTRACKINFOPLAIN(const Bytes& data);
    static std::string RESPON_GETPANCIPHER(const Bytes& data);
    static std::string RESPON_GETPANPLAIN(const Bytes& data);
    static KLC_MasterKey RESPON_QUERYMASTERKEY(const Bytes& data);
    static KLC_EMVStartResult RESPONE_EMVSTART(const Bytes& data);
    static KLC_EMVStartResult RESPONE_EMVFINALSELECT(const Bytes& data);
    static KLC_EMVProgress RESPON_EMVPROGRESS(const Bytes& data);
    static KLC_EMVResult RESPONE_EMVCONTINUE(const Bytes& data);
    static KLC_EMVResult RESPONE_EMVCOMPLETE(const Bytes& data);
    static KLC_QPOBCResult RESPONE_QPBOCTRADE(const Bytes& data);
    static std::string RESPONE_QPBOCRECORDNUMS(const Bytes& data);
    static std::string RESPONE_STARTUSERSINGNATURE(const Bytes& data);
    static KLC_QPOBCReadRecord RESPONE_QPBOCGETRECORD(const Bytes& data);

    const KLCmdPackage& package() const { return mCmdPackage; }

private:
    // Resets the package and sets CLA 0xFF and the instruction and parameters.
    void header(uint8_t ins, uint8_t p1, uint8_t p2);
    void add(const char* tagHex, const std::optional<Bytes>& value);
    void addByte(const char* tagHex, int64_t value);
    Frame tradeStart(uint8_t ins, const KLC_EMVTradeInfo& info);

    KLCmdPackage mCmdPackage;
};

}  // namespace pos
