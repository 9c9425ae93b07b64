/*
 * Builds the command frames sent to the card reader. A builder calls header, which resets the
 * shared package and sets the instruction bytes, then adds tagged items or one raw body, and
 * packData turns the package into the frame. Small converters ahead of the builders turn text
 * fields into value bytes: decoded hex, packed BCD amounts, ASCII or GB18030. Since the packing
 * builders work on the same mCmdPackage, one command has to be finished before the next begins,
 * and one manager must not be used from two threads at once.
 */
#include "reader/command/KLCmdManager.h"

#include <algorithm>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

using platform::Bytes;

namespace {

// Tags are written as hex literals and decoded here, so "FF06" becomes FF 06. A literal that does
// not decode gives an empty tag and no error, so check the digits when adding a new one.
Bytes tagBytes(const char* tagHex) { return StringUtil::hexStr2NSData(tagHex).value_or(Bytes{}); }

// A hex text that is set always gives an item; one of odd length gives an empty value.
std::optional<Bytes> hexValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return StringUtil::hexStr2NSData(*text).value_or(Bytes{});
}

// Cents as 12 digits of packed BCD (6 bytes); "100" gives 00 00 00 00 01 00. Text that is
// not 1 to 12 digits gives an empty value, never some other amount.
Bytes amountValue(const std::string& cents) {
    // The padding step also checks the text: "1050" becomes "000000001050" and then 00 00 00 00 10
    // 50, while a refused text ends here without bytes.
    const auto padded = Algorithm::formatBCDAmountFromCent(cents);
    if (!padded) return {};
    return StringUtil::hexStr2NSData(*padded).value_or(Bytes{});
}

std::optional<Bytes> amountValue(const std::optional<std::string>& cents) {
    if (!cents) return std::nullopt;
    // The dereferenced value is a plain string, so this picks the overload above and does not call
    // itself.
    return amountValue(*cents);
}

std::optional<Bytes> asciiValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::bytesFromString(*text);
}

// A GB18030 character takes one, two or four bytes, so lengths must be taken from the encoded
// bytes, not from the text.
std::optional<Bytes> gbValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::TextEncoding::toGB18030(*text);
}

// Stricter than testing the optional alone: a value that is set but empty counts as missing here.
bool hasBytes(const std::optional<Bytes>& value) { return value && !value->empty(); }
bool isNonEmptyText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The two buffers must be different objects, because inserting a vector's own range into itself is
// undefined.
void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

constexpr size_t kMaxDisplayText = 255;  // the display text's length travels in one byte

}  // namespace

// Has to come first in a builder, because the same package object served the previous command and
// its items must not leak into this one. Anything added before this call would be lost with the
// reset.
void KLCmdManager::header(uint8_t ins, uint8_t p1, uint8_t p2) {
    mCmdPackage.resetParams();
    mCmdPackage.setCLA(0xFF);
    mCmdPackage.setINS(ins);
    mCmdPackage.setP1(p1);
    mCmdPackage.setP2(p2);
}

void KLCmdManager::add(const char* tagHex, const std::optional<Bytes>& value) {
    mCmdPackage.addDictFromTag(tagBytes(tagHex), value);
}

// The wide parameter takes both uint8_t and int32_t fields without a cast at the call. Only the
// low byte goes out: 300 (0x12C) is sent as 2C and -1 as FF.
void KLCmdManager::addByte(const char* tagHex, int64_t value) {
    add(tagHex, Bytes{static_cast<uint8_t>(value & 0xFF)});
}

KLCmdManager::Frame KLCmdManager::CMD_RESETDEVICE() {
    header(0x00, 0x00, 0x00);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_GETDATETIME() {
    header(0x00, 0x03, 0x00);
    return mCmdPackage.packData(true);
}

// Differs from CMD_GETDATETIME in P2 and in its body, which holds the bare characters of the text
// without a tag. RESPON_GETDATETIME reads the clock in the same untagged form. An absent text
// gives an empty body.
KLCmdManager::Frame KLCmdManager::CMD_SETDATETIME(const Text& dateTime) {
    header(0x00, 0x03, 0x01);
    const Bytes body = dateTime ? platform::bytesFromString(*dateTime) : Bytes{};
    // A raw body is set in one piece and packed with false, whereas the builders that add tagged
    // items pack with true. Keep the pair together when copying a builder.
    mCmdPackage.setDataFromData(body.data(), body.size());
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_GETDEVICEINFO() {
    header(0x00, 0x04, 0x00);
    return mCmdPackage.packData(true);
}

// Uses the same INS, P1 and P2 as CMD_GETDEVICEINFO, so only the items in the body tell the two
// commands apart. At least one field should therefore be set.
KLCmdManager::Frame KLCmdManager::CMD_SETTERMINALINFO(const KLC_TerminalInfo& info) {
    header(0x00, 0x04, 0x00);
    if (info.merchantNO) add("FF51", asciiValue(info.merchantNO));
    if (info.merchantName) add("FF52", gbValue(info.merchantName));
    if (info.terminalNO) add("FF53", asciiValue(info.terminalNO));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_CONNECTTEST() {
    header(0x00, 0x06, 0x00);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_WAITINGCARD(uint8_t timeout, int32_t cardTypes, const Text& amount) {
    header(0x01, 0x01, 0x00);
    addByte("FF06", timeout);
    if (amount) add("9F02", amountValue(amount));
    // The low byte of cardTypes travels under FF4E, the tag from which RESPON_WAITINGCARD later
    // reads the kind of card that was presented.
    addByte("FF4E", cardTypes);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_DISPLAYCONTROL(int32_t control) {
    header(0x04, 0x00, static_cast<uint8_t>(control & 0xFF));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_SHOWTEXTROWCOL(const Text& text, uint8_t row, uint8_t col, uint8_t timeout,
                                                     uint8_t clear) {
    header(0x05, 0x00, 0x00);
    if (text) {
        // The value is row, column and then the text up to the end of the item. It has no length
        // byte of its own, so the 255-byte limit of the next two builders does not apply.
        Bytes value{row, col};
        append(value, platform::TextEncoding::toGB18030(*text));
        add("FF13", value);
    }
    addByte("FF16", timeout);
    addByte("FF17", clear);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_SHOWTEXTFORMAT(const Text& text, int32_t style, uint8_t timeout,
                                                     uint8_t clear) {
    header(0x05, 0x00, 0x01);
    if (text) {
        const Bytes encoded = platform::TextEncoding::toGB18030(*text);
        // Checked on the encoded bytes, since the cast below would otherwise wrap: 256 bytes would
        // be announced as 0. By this point header has already reset the package, so a refused text
        // still replaces the previous command's state.
        if (encoded.size() > kMaxDisplayText) return std::nullopt;
        // The value is laid out as 0x01, style, length and text. A two-byte text with style 0 thus
        // starts 01 00 02.
        Bytes value{0x01, static_cast<uint8_t>(style & 0xFF), static_cast<uint8_t>(encoded.size())};
        append(value, encoded);
        add("FF15", value);
    }
    addByte("FF16", timeout);
    addByte("FF17", clear);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_SHOWTEXTROW(const Text& text, uint8_t row, int32_t style, uint8_t timeout,
                                                  uint8_t clear) {
    header(0x05, 0x00, 0x02);
    if (text) {
        const Bytes encoded = platform::TextEncoding::toGB18030(*text);
        if (encoded.size() > kMaxDisplayText) return std::nullopt;
        // The 0x02 matches the count that the row fragment builder at the end of the file computes
        // for one format code: it covers the row and the style byte, not the length. Adding a byte
        // before the length means raising it.
        Bytes value{0x1B, 0x02, row, static_cast<uint8_t>(style & 0xFF), static_cast<uint8_t>(encoded.size())};
        append(value, encoded);
        add("FF15", value);
    }
    addByte("FF16", timeout);
    addByte("FF17", clear);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_BUZZER() {
    header(0x0A, 0x00, 0x00);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_QUERYBATTERY() {
    header(0x0A, 0x02, 0x00);
    return mCmdPackage.packData(true);
}

// The key type goes into P2 and not into the body, which is index, ID and then the key bytes.
// Without a key the body is just the first two bytes.
KLCmdManager::Frame KLCmdManager::CMD_IMPORTKEY(const KLC_LoadKey& key) {
    header(0x8A, 0x01, static_cast<uint8_t>(key.type & 0xFF));
    Bytes body{key.index, key.ID};
    if (key.key) append(body, *key.key);
    mCmdPackage.setDataFromData(body.data(), body.size());
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_CALCULATEMAC(const KLC_CalculateMAC& mac) {
    header(0x8A, 0x02, 0x00);
    // Empty byte strings are left out here, unlike in CMD_GETPIN, which passes on a value as soon
    // as it is set, even an empty one.
    if (hasBytes(mac.panBlock)) add("FF19", mac.panBlock);
    if (hasBytes(mac.data)) add("FF10", mac.data);
    if (hasBytes(mac.random)) add("FF40", mac.random);
    addByte("FF1C", mac.code);
    addByte("FF43", mac.index);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_GETPIN(const KLC_InputPIN& pin) {
    header(0x8A, 0x03, 0x00);
    if (pin.panBlock) add("FF18", pin.panBlock);
    if (pin.amount) add("FF04", amountValue(pin.amount));
    if (pin.random) add("FF40", pin.random);
    addByte("FF1C", pin.code);
    addByte("FF42", pin.index);
    addByte("FF05", pin.timeout);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_GETTRACKINFO(const KLC_TrackInfo& track) {
    // P2 and the index item must agree: the enciphered form sets P2 to 1 and adds FF44, the plain
    // form does neither. The answer then goes to RESPON_GETTRACKINFOCIPHER or
    // RESPON_GETTRACKINFOPLAIN to match, as the two read different tags.
    header(0x8A, 0x04, track.isCipher ? 0x01 : 0x00);
    addByte("FF1C", track.code);
    if (track.random) add("FF40", track.random);
    if (track.isCipher) addByte("FF44", track.index);
    addByte("FF06", track.timeout);
    addByte("FF1B", track.flage);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_GETPAN(bool cipher, int32_t manuCode, const std::optional<Bytes>& random,
                                             int32_t swipeFlag) {
    // P2 chooses the form of the answer, so the caller has to remember the flag and pick
    // RESPON_GETPANCIPHER or RESPON_GETPANPLAIN by it.
    header(0x8A, 0x05, cipher ? 0x01 : 0x00);
    addByte("FF1C", manuCode);
    if (random) add("FF40", random);
    addByte("FF1A", swipeFlag);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_QUERYMASTERKEY() {
    header(0x8B, 0x00, 0x00);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_GETTERMINALAUTH() {
    header(0x8B, 0x01, 0x00);
    return mCmdPackage.packData(true);
}

// The data goes out unchanged as a raw body, and its content is not checked here.
KLCmdManager::Frame KLCmdManager::CMD_DISPATCHSERVERAUTH(const Bytes& data) {
    header(0x8B, 0x02, 0x00);
    mCmdPackage.setDataFromData(data.data(), data.size());
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_GETUPDATEKEYINFO() {
    header(0x8B, 0x03, 0x00);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_UPDATEMASTERKEY(const Bytes& data) {
    header(0x8B, 0x04, 0x00);
    mCmdPackage.setDataFromData(data.data(), data.size());
    return mCmdPackage.packData(false);
}

// Bypasses header and packData, so mCmdPackage is untouched and package() still shows the command
// built before this one.
KLCmdManager::Frame KLCmdManager::CMD_ENTERFIRMWAREUPDATE() {
    return Bytes{0xF6, 0x00, 0x07, 0x53, 0x44, 0xDD, 0x5A, 0xA5, 0x00, 0xFF, 0xCA, 0x03};
}

// Text fields are optional and skipped when absent, but the single-byte fields are added even when
// they are 0, so a default-constructed value still sends those four items.
KLCmdManager::Frame KLCmdManager::CMD_SETAID(const KLC_AID& aid) {
    header(0x81, 0x00, 0x00);
    addByte("FF5C", aid.aidType);
    if (aid.aidVersion) add("FF69", hexValue(aid.aidVersion));
    if (aid.aid) add("9F06", hexValue(aid.aid));
    addByte("FF5D", aid.asi);
    if (aid.appVer) add("9F09", hexValue(aid.appVer));
    if (aid.TACDefault) add("FF60", hexValue(aid.TACDefault));
    if (aid.TACOnline) add("FF61", hexValue(aid.TACOnline));
    if (aid.TACDenial) add("FF62", hexValue(aid.TACDenial));
    if (aid.floorLmt) add("9F1B", hexValue(aid.floorLmt));
    if (aid.randomLmt) add("FF63", hexValue(aid.randomLmt));
    addByte("FF64", aid.randomPerMax);
    addByte("FF65", aid.randomPer);
    if (aid.DDOL) add("FF66", asciiValue(aid.DDOL));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_CLEARAIDS(int32_t kind) {
    header(0x81, 0x01, 0x00);
    addByte("FF5C", kind);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_SETPUBKEY(const KLC_PublickKey& key) {
    header(0x81, 0x02, 0x00);
    addByte("FF57", key.pubKeyType);
    addByte("FF59", key.pubKeyIndex);
    if (key.rid) add("FF5A", hexValue(key.rid));
    if (key.expireDate) add("FF5B", hexValue(key.expireDate));
    if (key.mod) add("FF58", hexValue(key.mod));
    if (key.exp) add("FF68", hexValue(key.exp));
    if (key.hash) add("FF67", hexValue(key.hash));
    if (key.publicVersion) add("FF6A", hexValue(key.publicVersion));
    return mCmdPackage.packData(true);
}

// Takes the same structure as CMD_SETPUBKEY but reads only the type, the index and the RID; the
// other fields may stay unset.
KLCmdManager::Frame KLCmdManager::CMD_CLEARPUBKEY(const KLC_PublickKey& key) {
    header(0x81, 0x03, 0x00);
    addByte("FF57", key.pubKeyType);
    addByte("FF59", key.pubKeyIndex);
    if (key.rid) add("FF5A", hexValue(key.rid));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_CLEARPUBKEYList(int32_t kind) {
    header(0x81, 0x04, 0x00);
    addByte("FF57", kind);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_SETDOL(int32_t kind, const std::vector<std::string>& dols) {
    header(0x81, 0x07, 0x00);
    // Kind 0 is expressed by leaving FF55 out, not by sending a zero byte.
    if (kind != 0) addByte("FF55", kind);
    std::string joined;
    for (const auto& entry : dols) joined += entry;
    // The value starts with the number of entries, followed by all entries decoded as one run. For
    // "9F02" and "9A" it is 02 9F 02 9A. The entries are joined before decoding, so one entry with
    // an odd number of digits affects the whole run.
    Bytes value{static_cast<uint8_t>(dols.size() & 0xFF)};
    append(value, StringUtil::hexStr2NSData(joined).value_or(Bytes{}));
    add("FF56", value);
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_DELETEAID(const Text& aidHex) {
    header(0x81, 0x09, 0x00);
    if (aidHex) add("9F06", hexValue(aidHex));
    return mCmdPackage.packData(true);
}

// Common body of the chip and the contactless start. Despite its name, the ins argument is sent as
// P1 (0x10 or 0x20), while INS is 0x81 for both. A new trade field added here reaches both
// commands.
KLCmdManager::Frame KLCmdManager::tradeStart(uint8_t ins, const KLC_EMVTradeInfo& info) {
    header(0x81, ins, static_cast<uint8_t>(info.code & 0xFF));
    addByte("FF49", info.flag);
    addByte("9C", info.type);
    if (info.amount) add("9F02", amountValue(info.amount));
    if (info.otherAmount) add("9F03", amountValue(info.otherAmount));
    if (info.date) add("9A", hexValue(info.date));
    if (info.time) add("9F21", hexValue(info.time));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_EMVSTART(const KLC_EMVTradeInfo& info) { return tradeStart(0x10, info); }

KLCmdManager::Frame KLCmdManager::CMD_EMVFINALSELECT(const Text& aidHex) {
    header(0x81, 0x11, 0x00);
    if (aidHex) add("9F06", hexValue(aidHex));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_EMVPROGRESS() {
    header(0x81, 0x12, 0x00);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_EMVCONTINUE(int32_t value, const Text& offlinePinHex) {
    header(0x81, 0x13, 0x00);
    addByte("FF6F", value);
    if (offlinePinHex) add("FF70", hexValue(offlinePinHex));
    return mCmdPackage.packData(true);
}

// The value goes into P2. Each host field is tested for being non-empty and not merely set, so a
// host answer that carries "" for a field adds no item for it.
KLCmdManager::Frame KLCmdManager::CMD_EMVCOMPLETE(int32_t value, const KLC_EMVTradeComplete& complete) {
    header(0x81, 0x14, static_cast<uint8_t>(value & 0xFF));
    if (isNonEmptyText(complete.responseCode)) add("8A", hexValue(complete.responseCode));
    if (isNonEmptyText(complete.authCode)) add("89", hexValue(complete.authCode));
    if (isNonEmptyText(complete.cardIden)) add("91", hexValue(complete.cardIden));
    if (isNonEmptyText(complete.script71)) add("71", hexValue(complete.script71));
    if (isNonEmptyText(complete.script72)) add("72", hexValue(complete.script72));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_EMVEND() {
    header(0x81, 0x15, 0x00);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_QPBOCSTART(const KLC_EMVTradeInfo& info) { return tradeStart(0x20, info); }

KLCmdManager::Frame KLCmdManager::CMD_QPBOCREADRECORD(uint8_t index) {
    header(0x81, 0x21, index);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_QPBOCDELONERECORD(uint8_t index) {
    header(0x81, 0x22, index);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_QPBOCGETRECORDNUMS() {
    header(0x81, 0x23, 0x00);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_QPBOCCLEARALLRECORD() {
    header(0x81, 0x24, 0x00);
    return mCmdPackage.packData(false);
}

KLCmdManager::Frame KLCmdManager::CMD_USERSIGNATURE(int32_t timeout, const Text& specialCodeHex) {
    header(0x11, 0x00, 0x00);
    addByte("FF06", timeout);
    if (isNonEmptyText(specialCodeHex)) add("FF34", hexValue(specialCodeHex));
    return mCmdPackage.packData(true);
}

KLCmdManager::Frame KLCmdManager::CMD_PRINTTEXT(int32_t copies, const std::vector<KLC_PrintLineStu>& lines) {
    // The body has two items: the number of copies, and one value in which the printable lines
    // follow each other as blocks of eight header bytes plus content.
    header(0x0B, 0x03, 0x00);
    addByte("FF11", copies);
    Bytes value;
    for (const auto& line : lines) {
        // A skipped line leaves no block at all, so it does not produce a blank line on the slip.
        // If all lines are skipped, FF12 is still added with an empty value.
        if (!line.text || line.text->empty()) continue;
        const Bytes content = line.type == 2 ? StringUtil::hexStr2NSData(*line.text).value_or(Bytes{})
                                             : platform::TextEncoding::toGB18030(*line.text);
        // Guards the two-byte length below for this one line. The sum of several lines can still
        // be too long, and that is left to packData.
        if (content.size() > KLCmdPackage::kMaxBodyLength) return std::nullopt;
        // The content length is written high byte first: 300 bytes give 01 2C. It counts encoded
        // bytes, not characters, so it must be taken after the conversion.
        append(value, {0x1B, 0x04, static_cast<uint8_t>(line.position & 0xFF), static_cast<uint8_t>(line.type & 0xFF),
                       static_cast<uint8_t>(line.ailg & 0xFF), static_cast<uint8_t>(line.zoom & 0xFF),
                       static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size() & 0xFF)});
        append(value, content);
    }
    add("FF12", value);
    return mCmdPackage.packData(true);
}

// The texts are joined before decoding, so an odd number of digits in one can be completed by the
// other: "0" and "A01" give 0A 01. No header or length is added, and mCmdPackage is not touched.
KLCmdManager::Frame KLCmdManager::CMD_SELFDEFINE(const std::string& cmdHex, const std::string& dataHex) {
    return StringUtil::hexStr2NSData(cmdHex + dataHex);
}

// Bits 0 and 1 of format each add one code, and the codes are preceded by their count. With format
// 3, length 2 and text 41 42 43 the result is 02 01 02 02 41 42.
Bytes KLCmdManager::CMD_SHOWTEXTROWCOL_Format_Build(const Bytes& text, uint8_t length, int32_t format) {
    Bytes codes;
    if (format & 0x01) codes.push_back(0x01);
    if (format & 0x02) codes.push_back(0x02);
    Bytes out{static_cast<uint8_t>(codes.size())};
    append(out, codes);
    out.push_back(length);
    // The min keeps the end iterator inside the text when length is larger than what is there.
    out.insert(out.end(), text.begin(), text.begin() + std::min<size_t>(length, text.size()));
    return out;
}

// Appends one row to a copy of what was built so far, so several rows are made by feeding each
// result into the next call; the caller's buffer stays unchanged.
Bytes KLCmdManager::CMD_SHOWTEXTROWCOL_RowFormat_Build(const Bytes& sofar, const Bytes& text, uint8_t length,
                                                       uint8_t row, int32_t format) {
    Bytes codes;
    if (format & 0x01) codes.push_back(0x01);
    if (format & 0x02) codes.push_back(0x02);
    Bytes out = sofar;
    out.push_back(0x1B);
    // The extra 1 stands for the row byte. With row 1, format 1, length 2 and text 41 42 the new
    // part is 1B 02 01 01 02 41 42.
    out.push_back(static_cast<uint8_t>(1 + codes.size()));
    out.push_back(row);
    append(out, codes);
    out.push_back(length);
    out.insert(out.end(), text.begin(), text.begin() + std::min<size_t>(length, text.size()));
    return out;
}

}  // namespace pos
