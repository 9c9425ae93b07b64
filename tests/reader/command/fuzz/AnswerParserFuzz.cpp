// Feeds arbitrary reader answers through the answer split, the tag map, every answer parser,
// the delivery of each command's result and the log masking.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/TextEncoding.h"
#include "reader/command/ApduResponse.h"
#include "reader/command/KLCmdManager.h"
#include "reader/command/KLCmdPackage.h"
#include "reader/command/KLCommandTable.h"
#include "reader/command/KLLogMask.h"

namespace {

// Stops the process at once, which the fuzzer reports along with the input. Unlike assert, it also
// works in builds that define NDEBUG.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A missing text is a valid result for arbitrary input; one that is present has to be valid UTF-8.
void checkText(const std::optional<std::string>& text) {
    if (text) check(platform::TextEncoding::isValidUtf8(*text));
}

// Every parser gets the same body, whatever command it belongs to, since a reader may answer
// anything. Calls whose result is dropped are there for crashes and memory errors alone.
void parseAll(const platform::Bytes& data) {
    using pos::KLCmdManager;
    const auto info = KLCmdManager::RESPON_GETDEVICEINFO(data);
    checkText(info.productSN);
    checkText(info.ctrlSoftVer);
    checkText(KLCmdManager::RESPON_GETDATETIME(data).date);
    const int kind = KLCmdManager::RESPON_WAITINGCARD(data);
    // The range must hold for garbage and an empty body too, so the parser needs a value within it
    // for answers it does not recognise.
    check(kind >= 0 && kind <= 3);
    const int level = KLCmdManager::RESPON_QUERYBATERRY(data);
    check(level >= 0 && level <= 5);
    KLCmdManager::RESPON_CALCULATEMAC(data);
    KLCmdManager::RESPON_GETPIN(data);
    checkText(KLCmdManager::RESPON_GETTRACKINFOPLAIN(data).track2);
    KLCmdManager::RESPON_GETTRACKINFOCIPHER(data);
    checkText(KLCmdManager::RESPON_GETPANPLAIN(data));
    KLCmdManager::RESPON_GETPANCIPHER(data);
    KLCmdManager::RESPON_QUERYMASTERKEY(data);
    KLCmdManager::RESPONE_EMVSTART(data);
    KLCmdManager::RESPONE_EMVFINALSELECT(data);
    checkText(KLCmdManager::RESPON_EMVPROGRESS(data).pan);
    KLCmdManager::RESPONE_EMVCONTINUE(data);
    KLCmdManager::RESPONE_EMVCOMPLETE(data);
    KLCmdManager::RESPONE_QPBOCTRADE(data);
    KLCmdManager::RESPONE_QPBOCRECORDNUMS(data);
    KLCmdManager::RESPONE_STARTUSERSINGNATURE(data);
    checkText(KLCmdManager::RESPONE_QPBOCGETRECORD(data).pan);
}

// One success callback of every result kind.
const std::vector<pos::SuccessCallback>& successKinds() {
    static const std::vector<pos::SuccessCallback> kinds = {
        pos::YesBlock([](bool) {}),
        pos::BytesBlock([](const std::optional<platform::Bytes>&) {}),
        pos::TextBlock([](const std::string& text) { check(platform::TextEncoding::isValidUtf8(text)); }),
        pos::DateTimeBlock([](const pos::KLC_DateTime&) {}),
        pos::DeviceInfoBlock([](const pos::KLC_DeviceInfo&) {}),
        pos::CardKindCallback{[](int32_t kind) { check(kind >= 0 && kind <= 3); }},
        pos::BatteryCallback{[](int32_t level) { check(level >= 0 && level <= 5); }},
        pos::MasterKeyBlock([](const pos::KLC_MasterKey&) {}),
        pos::TrackBlock([](const pos::KLC_TrackDataInfo&) {}),
        pos::EMVProgressBlock([](const pos::KLC_EMVProgress&) {}),
        pos::EMVStartBlock([](const pos::KLC_EMVStartResult&) {}),
        pos::EMVResultBlock([](const pos::KLC_EMVResult&) {}),
        pos::QPBOCResultBlock([](const pos::KLC_QPOBCResult&) {}),
        pos::QPBOCRecordBlock([](const pos::KLC_QPOBCReadRecord&) {}),
    };
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes answer(data, data + size);
    const auto response = pos::ApduResponse::initWithData(answer);
    // Two status bytes are all the split needs: two bytes give a response with an empty body,
    // while none or one give no response.
    check(response.has_value() == (size >= 2));
    // Without a response the raw bytes, one at most, still go to the parsers.
    const platform::Bytes body = response ? response->getData() : answer;

    pos::KLCmdPackage package;
    package.unpackApduData(body);
    // The package holds either tags or the untouched body as plain data, not both.
    check(package.isFmTLV() ? package.fmData().empty() : package.fmData() == body);
    parseAll(body);

    // Every command's result delivery with a success callback of its own kind, so its parser
    // runs; the cipher flags of commands 16 and 17 come from the first byte.
    static const auto commands = [] {
        // Index 0 holds the commands with a plain flag, index 1 those with a cipher flag. Commands
        // other than 16 and 17 are the same in both.
        std::vector<std::vector<pos::CmdObject>> byCipher(2);
        for (int cipher = 0; cipher < 2; ++cipher)
            for (int32_t cmd = 0; cmd <= pos::KLCommandTable::kLastCommand; ++cmd) {
                pos::CmdObject command;
                command.cmd = cmd;
                if (cmd == 16) {
                    pos::KLC_TrackInfo track;
                    track.isCipher = cipher != 0;
                    command.params = std::vector<pos::CmdParam>{track};
                } else if (cmd == 17) {
                    // Names the bool alternative outright, so that the choice does not hang on how
                    // the variant converts its argument.
                    command.params = std::vector<pos::CmdParam>{pos::CmdParam(std::in_place_type<bool>, cipher != 0)};
                }
                // Exactly one kind of callback takes each command's result.
                int kinds = 0;
                for (const auto& kind : successKinds()) {
                    pos::CmdObject offer = command;
                    offer.successCBList = {kind};
                    // An empty body is enough to probe with: a refusal here depends on the kind of
                    // callback, not on the content.
                    if (!pos::KLCommandTable::deliver(offer, {})) continue;
                    ++kinds;
                    command.successCBList = {kind};
                }
                check(kinds == 1);
                byCipher[cipher].push_back(std::move(command));
            }
        return byCipher;
    }();
    // The lowest bit of the first byte picks the set, so 01 takes the cipher parsers and 02 the
    // plain ones. The size is tested first because an empty input has no first byte. Each delivery
    // must succeed whatever the body holds.
    for (const auto& command : commands[size > 0 && (data[0] & 1) != 0 ? 1 : 0])
        check(pos::KLCommandTable::deliver(command, body));
    // The masking gets the whole answer, status included, and must cope with any length.
    pos::KLLogMask::answerText(answer);
    pos::KLLogMask::frameText(answer);
    return 0;
}
