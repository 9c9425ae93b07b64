/*
 * Carries out the reader's side of a package download as a series of commands: a protocol query
 * with an optional brand-new command, a two-part ready exchange, the data blocks and the install.
 * Each step writes a command, waits for the answer and checks its leading bytes, returning false
 * at the first mismatch. The steps are overrides for the base class and report the kind of failure
 * through the shared mLastErrorCode. A cancel from another thread only raises an atomic flag,
 * which the download thread picks up between blocks.
 */
#include "reader/download/TMSDownloader.h"

#include <algorithm>

#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

using platform::Bytes;

std::shared_ptr<TMSDownloader> TMSDownloader::create(CommunicationManagerBase& manager,
                                                     std::shared_ptr<CommDownloadCallback> callback) {
    return std::shared_ptr<TMSDownloader>(new TMSDownloader(manager, std::move(callback)));
}

void TMSDownloader::launchBrandNewDownloadProgress(const std::string& identifier, const std::string& path) {
    // Must be set before the launch, because launchRoutine reads the flag to decide whether to
    // send the extra command.
    m_bBrandNew = true;
    launchDownloadProgress(identifier, path);
}

std::optional<DownloadPlan> TMSDownloader::readPlan(PackageSource& source) { return DownloadPlan::asOnePart(source); }

bool TMSDownloader::exchangeExpecting(const Bytes& command, const Bytes& expected, double wait) {
    if (!writeTo(command)) return false;
    const auto answer = recvFrom(wait);
    return answer && answer->size() >= expected.size() && std::equal(expected.begin(), expected.end(), answer->begin());
}

bool TMSDownloader::launchRoutine() {
    // The failure code is set in advance so that each early return below leaves it in place; the
    // former value comes back only after full success.
    const int64_t previous = mLastErrorCode;
    mLastErrorCode = kErrorReady;
    if (!writeTo(Bytes{0x80})) {
        RLogCtrl::makeLog("launchRoutine : writeTo CMD_PROTOCOL fail...");
        return false;
    }
    const auto answer = recvFrom();
    if (!answer) {
        RLogCtrl::makeLog("launchRoutine recv data fail.");
        return false;
    }
    if (answer->size() < 2) {
        RLogCtrl::makeLog("launchRoutine recv data len error. %zu", answer->size());
        return false;
    }
    // The first two bytes are read as a big-endian number: 0x80 0x01 gives 0x8001, the one value
    // accepted. Further bytes are ignored.
    const unsigned protocol = static_cast<unsigned>(((*answer)[0] << 8) | (*answer)[1]);
    if (protocol != 0x8001) {
        RLogCtrl::makeLog("LaunchRoutine recv cmd error %x", protocol);
        return false;
    }
    if (m_bBrandNew) {
        // Cleared before the command goes out, so the set-up is tried once per request, even when
        // it fails.
        m_bBrandNew = false;
        if (!SendBrandNewCMD()) return false;
    }
    callOnDownloadProgress();
    mLastErrorCode = previous;
    RLogCtrl::makeLog("launchRoutine : writeTo CMD_PROTOCOL Success!");
    return true;
}

// Sets no error code of its own: on failure the kErrorReady set by launchRoutine stands.
bool TMSDownloader::SendBrandNewCMD() {
    if (!writeTo(Bytes{0x30, 0x43})) {
        RLogCtrl::makeLog("SendBrandNewCMD : writeTo CMD_PROTOCOL fail...");
        return false;
    }
    const auto answer = recvFrom();
    if (!answer || answer->size() < 2 || (*answer)[0] != 0x30 || (*answer)[1] != 0x05) {
        RLogCtrl::makeLog("SendBrandNewCMD: recv data fail.");
        return false;
    }
    return true;
}

// Takes the data checksum and size from info and fills in the reader's checksum and start sector.
// A second exchange, in which both sides send 0x06 0x42, must follow before the step counts as
// done.
bool TMSDownloader::ready(CommDownloadInfo& info) {
    const int64_t previous = mLastErrorCode;
    mLastErrorCode = kErrorReady;
    Bytes command{0x70};
    appendBe16(command, info.mDataCRC16);
    // Only the low 32 bits of the size are sent.
    appendBe32(command, static_cast<uint32_t>(info.mDataSize));
    if (!writeTo(command)) {
        RLogCtrl::makeLog("ready : writeTo CMD_ROUTINE fail...");
        return false;
    }
    const auto first = recvFrom();
    if (!first) {
        RLogCtrl::makeLog("ready recv data fail.");
        return false;
    }
    // Five bytes are needed: the repeated command byte and the two 16-bit values read below.
    if (first->size() <= 4) {
        RLogCtrl::makeLog("ready recv data len error. %zu", first->size());
        return false;
    }
    if ((*first)[0] != 0x70) {
        RLogCtrl::makeLog("ready recv cmd error %x", static_cast<unsigned>((*first)[0]));
        return false;
    }
    // An answer of 70 12 34 00 05 (hex) gives checksum 0x1234 and start sector 5. Both are stored
    // before the second exchange, so they stay changed in info even if that one fails.
    info.mDeviceCRC16 = static_cast<uint16_t>(((*first)[1] << 8) | (*first)[2]);
    info.mStartSectorNum = static_cast<uint16_t>(((*first)[3] << 8) | (*first)[4]);
    callOnDownloadProgress();
    if (!writeTo(Bytes{0x06, 0x42})) {
        RLogCtrl::makeLog("ready : writeto cmd_ready fail.");
        return false;
    }
    const auto second = recvFrom();
    if (!second) {
        RLogCtrl::makeLog("ready : recvfrom cmd_ready timeout.");
        return false;
    }
    if (second->size() < 2 || (*second)[0] != 0x06 || (*second)[1] != 0x42) {
        RLogCtrl::makeLog("ready : recvfrom cmd_ready content error.");
        return false;
    }
    callOnDownloadProgress();
    mLastErrorCode = previous;
    return true;
}

bool TMSDownloader::download(CommDownloadInfo& info) { return sendBlocks(info, 0x80, 0x00); }

bool TMSDownloader::beforeBlock() {
    // Reads and clears the flag in one atomic step, so a request is acted on once and one arriving
    // at the same moment is not overwritten.
    if (!m_bCancel.exchange(false)) return true;
    // The download ends as cancelled whether or not the reader answers the cancel command:
    // the operator stopped it and no further block is sent.
    if (!cancelDownload()) RLogCtrl::makeLog("download : cancel command not answered.");
    callOnDownloadProgress();
    RLogCtrl::makeLog("download:interruptDownload.");
    // Set after the cancel exchange, so this is the code left standing when false is returned.
    mLastErrorCode = kErrorCancelled;
    return false;
}

// Talks to the reader on the download thread, whereas cancel only raises the flag. Any answer
// counts as success; its content is not looked at.
bool TMSDownloader::cancelDownload() {
    if (!writeTo(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x53})) return false;
    return recvFrom().has_value();
}

// Sets the error code at each failing exit instead of in advance, so success leaves mLastErrorCode
// untouched.
bool TMSDownloader::launchDeviceUpdate() {
    if (!writeTo(Bytes{0x60, 0x55, 0x55, 0x55, 0x55})) {
        mLastErrorCode = kErrorInstall;
        return false;
    }
    const auto answer = recvFrom(15.0);
    if (!answer) {
        RLogCtrl::makeLog("update : recv timeout.");
        mLastErrorCode = kErrorInstall;
        return false;
    }
    // As in SendBrandNewCMD, the answer must repeat the command's first byte, followed by 0x05.
    if (answer->size() < 2 || (*answer)[0] != 0x60 || (*answer)[1] != 0x05) {
        RLogCtrl::makeLog("update : content error.");
        mLastErrorCode = kErrorInstall;
        return false;
    }
    callOnDownloadProgress();
    return true;
}

}  // namespace pos
