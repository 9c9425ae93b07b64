// Feeds arbitrary reader answers through the answer split, the tag map, every answer parser,
// the delivery of each command's result and the log masking.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/TextEncoding.h"
#include "reader/command/ApduResponse.h"
#include "reader/command/KLCmdManager.h"
#include "reader/command/KLCmdPackage.h"
#include "reader/command/KLCommandTable.h"
#include "reader/command/KLLogMask.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkText(const std::optional<std::string>& text) {
    if (text) check(platform::TextEncoding::isValidUtf8(*text));
}

void parseAll(const platform::Bytes& data) {
    using pos::KLCmdManager;
    const auto info = KLCmdManager::RESPON_GETDEVICEINFO(data);
    checkText(info.productSN);
    checkText(info.ctrlSoftVer);
    checkText(KLCmdManager::RESPON_GETDATETIME(data).date);
    const int kind = KLCmdManager::RESPON_WAITINGCARD(data);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes answer(data, data + size);
    const auto response = pos::ApduResponse::initWithData(answer);
    check(response.has_value() == (size >= 2));
    const platform::Bytes body = response ? response->getData() : answer;

    pos::KLCmdPackage package;
    package.unpackApduData(body);
    check(package.isFmTLV() ? package.fmData().empty() : package.fmData() == body);
    parseAll(body);

    // Every command's result delivery, with a success callback of the right kind.
    for (int32_t cmd = 0; cmd <= pos::KLCommandTable::kLastCommand; ++cmd) {
        pos::CmdObject command;
        command.cmd = cmd;
        command.successCBList.push_back(pos::YesBlock([](bool) {}));
        pos::KLCommandTable::deliver(command, body);
    }
    pos::KLLogMask::answerText(answer);
    pos::KLLogMask::frameText(answer);
    return 0;
}
