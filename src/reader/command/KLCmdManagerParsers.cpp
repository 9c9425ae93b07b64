// The RESPON_ parsers of KLCmdManager: each splits one answer's data in a package of its own
// and reads the tags it needs; a missing tag or an answer of the other form gives defaults.
#include <cctype>

#include "core/KLParseUtil.h"
#include "core/StringUtil.h"
#include "platform/foundation/TextEncoding.h"
#include "reader/command/KLCmdManager.h"

namespace pos {

using platform::Bytes;

namespace {

// Returned by value, so the parsers share no state with each other or with a manager's
// mCmdPackage. The helpers below hand out copies and not the pointer from valueOf, which lets a
// parser pass the result of this call straight in as a temporary.
KLCmdPackage unpacked(const Bytes& data) {
    KLCmdPackage package;
    package.unpackApduData(data);
    return package;
}

// ASCII characters; a byte outside ASCII reads as "?" so the text stays valid UTF-8.
std::string asciiText(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (uint8_t b : bytes) text.push_back(b < 0x80 ? static_cast<char>(b) : '?');
    return text;
}

// A missing tag and an empty value both give "", so callers cannot tell them apart. The same holds
// for utf8 and hex; bytesOf keeps the difference.
std::string ascii(const KLCmdPackage& p, std::string_view tag) {
    const Bytes* value = p.valueOf(tag);
    return value ? asciiText(*value) : std::string();
}

// One invalid byte discards the whole text, where ascii would replace just that byte with "?".
std::string utf8(const KLCmdPackage& p, std::string_view tag) {
    const Bytes* value = p.valueOf(tag);
    if (!value) return {};
    std::string text = platform::stringFromBytes(*value);
    return platform::TextEncoding::isValidUtf8(text) ? text : std::string();
}

std::string hex(const KLCmdPackage& p, std::string_view tag) {
    const Bytes* value = p.valueOf(tag);
    return value ? StringUtil::nsdata2HexStr(*value) : std::string();
}

std::optional<Bytes> bytesOf(const KLCmdPackage& p, std::string_view tag) {
    const Bytes* value = p.valueOf(tag);
    if (!value) return std::nullopt;
    return *value;
}

// Leaves the field alone when the tag is missing or empty, so the default set in the result
// structure survives. A longer value is accepted and its first byte used, unlike in singleByte.
// The byte is unsigned, so an int32_t field receives 0 to 255.
template <typename T>
void firstByte(const KLCmdPackage& p, std::string_view tag, T& field) {
    const Bytes* value = p.valueOf(tag);
    if (value && !value->empty()) field = static_cast<T>((*value)[0]);
}

// The single byte of a tag whose value is exactly one byte.
std::optional<uint8_t> singleByte(const KLCmdPackage& p, std::string_view tag) {
    const Bytes* value = p.valueOf(tag);
    if (!value || value->size() != 1) return std::nullopt;
    return (*value)[0];
}

// One bit for each feature, from the highest down. For example 0x1C has bits 0x10, 0x08 and 0x04
// set and turns on isSuportMagCard, isSuportICC and isSuportRF only.
KLC_TerminalConfig terminalConfig(uint8_t capabilities) {
    KLC_TerminalConfig config;
    config.isSuportAudio = capabilities & 0x80;
    config.isSuportBT = capabilities & 0x40;
    config.isSuportUSB = capabilities & 0x20;
    config.isSuportMagCard = capabilities & 0x10;
    config.isSuportICC = capabilities & 0x08;
    config.isSuportRF = capabilities & 0x04;
    config.isSuportPrinter = capabilities & 0x02;
    config.isSuportSignature = capabilities & 0x01;
    return config;
}

// The AIDs (9F06 or 4F items, in order) of a final-selection list.
std::vector<std::string> aidList(const Bytes& list) {
    std::vector<std::string> aids;
    size_t offset = 0;
    while (offset < list.size()) {
        Bytes tag, value;
        uint32_t length = 0;
        const auto used = KLParseUtil::SplitTLV(list.data() + offset, list.size() - offset, tag, length, value);
        // Nothing consumed means the rest cannot be split. Stopping here keeps the AIDs already
        // found and prevents an endless loop, since offset would no longer move.
        if (used == 0) break;
        // Items with other tags are stepped over, and their contents are not searched for AIDs.
        if (tag == Bytes{0x9F, 0x06} || tag == Bytes{0x4F}) aids.push_back(StringUtil::nsdata2HexStr(value));
        offset += used;
    }
    return aids;
}

// Leading decimal digits of a text, 0 when there are none; low 8 bits.
int32_t leadingNumber(const std::string& text) {
    uint32_t number = 0;
    for (char c : text) {
        // The cast matters because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // Masking at each step stops long digit strings from overflowing, and does not change the
        // low 8 bits returned: "300" gives 44, and "12A" gives 12.
        number = (number * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    }
    return static_cast<int32_t>(number & 0xFF);
}

}  // namespace

KLC_DateTime KLCmdManager::RESPON_GETDATETIME(const Bytes& data) {
    KLC_DateTime result;
    const auto p = unpacked(data);
    // The clock comes as bare characters, so a tagged answer is the wrong form here, the reverse
    // of most parsers below.
    if (p.isFmTLV()) return result;
    const std::string text = asciiText(p.fmData());
    // A clock text shorter than a whole date is not a date: both fields stay absent.
    if (text.size() < 8) return result;
    result.date = text.substr(0, 8);
    // For a text of exactly 8 characters substr(8) is still valid and gives an empty time.
    result.time = text.substr(8);
    return result;
}

// In a tagged answer a missing text item becomes "", while a missing flag byte keeps its default.
// Versions of the AID parameters and public keys are shown as hex digits, the software versions as
// characters.
KLC_DeviceInfo KLCmdManager::RESPON_GETDEVICEINFO(const Bytes& data) {
    KLC_DeviceInfo info;
    const auto p = unpacked(data);
    if (!p.isFmTLV()) return info;
    info.productSN = ascii(p, "ff21");
    info.pinpadSN = ascii(p, "ff22");
    info.userSoftVer = ascii(p, "ff26");
    info.ctrlSoftVer = ascii(p, "ff27");
    info.bootSoftVer = ascii(p, "ff28");
    info.fileSysVer = ascii(p, "ff2a");
    info.hardwareVer = ascii(p, "ff29");
    info.hardwareSN = ascii(p, "ff1e");
    info.AIDParamVersion = hex(p, "ff69");
    info.publicKeyVer = hex(p, "ff6a");
    info.deviceType = ascii(p, "ff1f");
    info.deviceModel = ascii(p, "ff20");
    firstByte(p, "df0a", info.ESSSFlag);
    info.ZEPCompanyCode = hex(p, "df01");
    info.versionBranch = hex(p, "df02");
    firstByte(p, "df09", info.SKeyDownFlag);
    // A value of any length other than one byte is ignored, leaving the configuration at its
    // defaults.
    if (const auto capabilities = singleByte(p, "ff2f")) info.terminalConig = terminalConfig(*capabilities);
    return info;
}

int32_t KLCmdManager::RESPON_WAITINGCARD(const Bytes& data) {
    const auto kind = singleByte(unpacked(data), "ff4e");
    // 2 is the result for no usable answer: a missing tag, a value that is not one byte, or a kind
    // not listed below, such as 3.
    if (!kind) return 2;
    switch (*kind) {
        case 1: return 0;  // swiped magnetic stripe
        case 2: return 1;  // inserted chip
        case 4: return 3;  // contactless
        default: return 2;
    }
}

int32_t KLCmdManager::RESPON_QUERYBATERRY(const Bytes& data) {
    const auto level = singleByte(unpacked(data), "ff54");
    // Levels 1 to 5 pass through; a missing level and anything outside that range, such as 6,
    // become 0.
    return level && *level >= 1 && *level <= 5 ? *level : 0;
}

// An absent result means the tag was missing, whereas an empty one means it was there without
// bytes.
std::optional<Bytes> KLCmdManager::RESPON_CALCULATEMAC(const Bytes& data) { return bytesOf(unpacked(data), "ff0e"); }

std::optional<Bytes> KLCmdManager::RESPON_GETPIN(const Bytes& data) { return bytesOf(unpacked(data), "ff07"); }

KLC_TrackDataInfo KLCmdManager::RESPON_GETTRACKINFOCIPHER(const Bytes& data) {
    KLC_TrackDataInfo tracks;
    const auto p = unpacked(data);
    if (!p.isFmTLV()) return tracks;
    // Set only after the form check, so an untagged answer returns isCipher false with all three
    // tracks absent. In a tagged answer a missing track is "" instead.
    tracks.isCipher = true;
    tracks.track1 = hex(p, "ff23");
    tracks.track2 = hex(p, "ff24");
    tracks.track3 = hex(p, "ff25");
    return tracks;
}

// Reads its own set of tags, so an enciphered answer passed here would give empty tracks and not
// hex text.
KLC_TrackDataInfo KLCmdManager::RESPON_GETTRACKINFOPLAIN(const Bytes& data) {
    KLC_TrackDataInfo tracks;
    const auto p = unpacked(data);
    if (!p.isFmTLV()) return tracks;
    tracks.track1 = ascii(p, "ff0b");
    tracks.track2 = ascii(p, "ff0c");
    tracks.track3 = ascii(p, "ff0d");
    return tracks;
}

std::string KLCmdManager::RESPON_GETPANCIPHER(const Bytes& data) { return hex(unpacked(data), "ff0f"); }

std::string KLCmdManager::RESPON_GETPANPLAIN(const Bytes& data) { return ascii(unpacked(data), "ff03"); }

KLC_MasterKey KLCmdManager::RESPON_QUERYMASTERKEY(const Bytes& data) {
    KLC_MasterKey key;
    const auto p = unpacked(data);
    // This answer is one bare byte. For any other form the index stays 0 with hasMasterKey false,
    // so test hasMasterKey before using the index.
    if (!p.isFmTLV() && p.fmData().size() == 1) {
        key.masterKeyIndex = p.fmData()[0];
        key.hasMasterKey = key.masterKeyIndex != 0xFF;
    }
    return key;
}

KLC_EMVStartResult KLCmdManager::RESPONE_EMVSTART(const Bytes& data) {
    KLC_EMVStartResult result;
    // The result stays 0 when the tag is missing or empty.
    firstByte(unpacked(data), "ff71", result.result);
    return result;
}

KLC_EMVStartResult KLCmdManager::RESPONE_EMVFINALSELECT(const Bytes& data) {
    KLC_EMVStartResult result;
    const auto p = unpacked(data);
    // Without ff4b the list stays absent; with it, the list is set even if no AID was found, and
    // is then empty.
    if (const Bytes* list = p.valueOf("ff4b")) result.AIDArray = aidList(*list);
    firstByte(p, "ff71", result.result);
    return result;
}

KLC_EMVProgress KLCmdManager::RESPON_EMVPROGRESS(const Bytes& data) {
    KLC_EMVProgress progress;
    const auto p = unpacked(data);
    if (!p.isFmTLV()) return progress;
    // The type arrives as decimal digits in text, unlike the result further down, which is a raw
    // byte: "2" gives 2, not the character code 0x32.
    progress.type = leadingNumber(utf8(p, "ff6c"));
    progress.pan = utf8(p, "ff03");
    progress.cardType = utf8(p, "ff6d");
    progress.cardNum = utf8(p, "ff6e");
    firstByte(p, "ff71", progress.result);
    return progress;
}

KLC_EMVResult KLCmdManager::RESPONE_EMVCONTINUE(const Bytes& data) {
    KLC_EMVResult result;
    const auto p = unpacked(data);
    firstByte(p, "ff71", result.result);
    // Copied out undecoded, and absent when the answer carries no such tag.
    result.dol = bytesOf(p, "ff56");
    return result;
}

// Both answers are read the same way, so a change to RESPONE_EMVCONTINUE also alters this one.
KLC_EMVResult KLCmdManager::RESPONE_EMVCOMPLETE(const Bytes& data) { return RESPONE_EMVCONTINUE(data); }

KLC_QPOBCResult KLCmdManager::RESPONE_QPBOCTRADE(const Bytes& data) {
    KLC_QPOBCResult result;
    firstByte(unpacked(data), "ff71", result.result);
    return result;
}

std::string KLCmdManager::RESPONE_QPBOCRECORDNUMS(const Bytes& data) { return hex(unpacked(data), "ff77"); }

std::string KLCmdManager::RESPONE_STARTUSERSINGNATURE(const Bytes& data) { return hex(unpacked(data), "ff35"); }

KLC_QPOBCReadRecord KLCmdManager::RESPONE_QPBOCGETRECORD(const Bytes& data) {
    KLC_QPOBCReadRecord record;
    const auto p = unpacked(data);
    if (!p.isFmTLV()) return record;
    record.record = bytesOf(p, "ff74");
    // The stored record is itself a tag list inside ff74, so it is unpacked a second time. Time
    // and date are looked up in that inner list, amount, PAN and panSn in the outer answer; mixing
    // up the two packages would give empty texts.
    KLCmdPackage inner;
    // Without ff74 an empty buffer is unpacked, and the fields from the outer answer are still
    // filled.
    inner.unpackApduData(record.record.value_or(Bytes{}));
    record.time = hex(inner, "9f21");
    record.date = hex(inner, "9a");
    record.amount = hex(p, "9f02");
    record.pan = utf8(p, "ff03");
    record.panSn = utf8(p, "5f34");
    return record;
}

}  // namespace pos
