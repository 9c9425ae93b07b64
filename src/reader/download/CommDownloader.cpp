/*
 * Runs a whole reader download on the calling thread: it loads the parts, opens the link,
 * announces the package, negotiates and sends the parts in order, then sends the install command.
 * Commands go out through writeTo, which blocks until the link's callbacks change mWaitFlag under
 * mWaitCondition, while the reader's answers arrive separately through mRecvDataQueue and
 * recvFrom. A step that returns false skips the remaining ones, and the error callback then
 * receives mLastErrorCode. The parts must be loaded before the progress total is computed, because
 * that total is built from their block counts.
 */
#include "reader/download/CommDownloader.h"

#include <algorithm>

#include "core/KLEnvUtil.h"
#include "core/StringUtil.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/download/ReaderPackage.h"

namespace pos {

using platform::Bytes;

namespace {

// Restores the error code in force before a step, when the step succeeds.
class ErrorScope {
public:
    // previous_ copies the code before the body overwrites it, so an early return leaves the
    // step's own code in place and only succeed() puts the old one back. In ready(), a code of 0
    // becomes 103 on entry and is 0 again after a good negotiation.
    ErrorScope(int64_t& code, int64_t stepCode) : code_(code), previous_(code) { code_ = stepCode; }
    void succeed() { code_ = previous_; }

private:
    int64_t& code_;
    int64_t previous_;
};

}  // namespace

std::shared_ptr<CommDownloader> CommDownloader::create(CommunicationManagerBase& manager,
                                                       std::shared_ptr<CommDownloadCallback> callback) {
    // The protected constructor rules out make_shared. The object has to be owned by a shared_ptr
    // because openDevice calls shared_from_this().
    return std::shared_ptr<CommDownloader>(new CommDownloader(manager, std::move(callback)));
}

CommDownloader::CommDownloader(CommunicationManagerBase& manager, std::shared_ptr<CommDownloadCallback> callback)
    : mManager(manager), mCallback(std::move(callback)) {}

void CommDownloader::launchDownloadProgress(const std::string& identifier, const std::string& path) {
    resetDownloadParams();
    bool ok = loadFromPath(path);
    if (ok) {
        initProgressParams();
        ok = openDevice(identifier);
        if (!ok) mLastErrorCode = kErrorOpen;
    }
    // Short-circuiting keeps the order strict: no part is sent unless the announcement was
    // confirmed, and the install command goes out only after every part succeeded.
    if (ok) ok = launchRoutine() && downloadParts() && launchDeviceUpdate();
    // Runs on the failure paths too, even when the file did not load or the link did not open, and
    // before the callback, so the listener hears the result after the closing step.
    closeDevice();
    if (ok) {
        RLogCtrl::makeLog("launchDownloadProgress : complete...");
        callOnDownloadComplete();
    } else {
        callOnDownloadError();
    }
}

bool CommDownloader::downloadParts() {
    size_t succeeded = 0;
    for (size_t i = 0; i < mDownloadInfoArray.size(); ++i) {
        CommDownloadInfo& info = mDownloadInfoArray[i];
        // Has to come before download(), since it fills in the mDeviceCRC16 and mStartSectorNum
        // from which sendBlocks picks its first block.
        if (!ready(info)) {
            RLogCtrl::makeLog("launchDownloadProgress : ready [%s][%zu] error.", mFilePath.c_str(), i);
            break;
        }
        if (!download(info)) {
            RLogCtrl::makeLog("launchDownloadProgress : download [%s][%zu] error.", mFilePath.c_str(), i);
            break;
        }
        ++succeeded;
        RLogCtrl::makeLog("launchDownloadProgress : download [%s][%zu] success.total success count [%zu]",
                          mFilePath.c_str(), i, succeeded);
    }
    if (succeeded == mDownloadInfoArray.size()) return true;
    RLogCtrl::makeLog("download success count [%zu] < downloadInfoArray.count [%zu]", succeeded,
                      mDownloadInfoArray.size());
    return false;
}

// mWaitFlag is left alone, so a link release recorded earlier still makes armSendWait refuse to
// send after a reset.
void CommDownloader::resetDownloadParams() {
    mLastErrorCode = 0;
    mCurrentProgress = 0;
    mTotalProgress = 0;
    mUNSCRC16 = kCrcUnset;
    mDownloadInfoArray.clear();
}

bool CommDownloader::loadFromPath(const std::string& path) {
    auto source = PackageSource::openFile(path);
    if (!source) {
        RLogCtrl::makeLog("loadFromPath Fail [error=%s]", "cannot open the file");
        mLastErrorCode = kErrorReadFile;
        return false;
    }
    mFilePath = path;
    RLogCtrl::makeLog("loadFromPath : %s", path.c_str());
    return refreshDownloadParams(std::move(source));
}

bool CommDownloader::loadFromData(const Bytes& data) { return refreshDownloadParams(std::make_shared<PackageSource>(data)); }

bool CommDownloader::loadFromBytes(const uint8_t* bytes, size_t size) {
    // A null pointer becomes empty data whatever the size says, so the range constructor never
    // sees it.
    return loadFromData(bytes ? Bytes(bytes, bytes + size) : Bytes());
}

// Turns the plan into one CommDownloadInfo per part. A file the plan does not accept ends with
// code 101, an accepted one without parts with 102. Since readPlan is virtual, a derived path can
// choose other parts and still use this code.
bool CommDownloader::refreshDownloadParams(std::shared_ptr<PackageSource> source) {
    mDownloadInfoArray.clear();
    const auto plan = readPlan(*source);
    if (!plan) {
        mLastErrorCode = kErrorFileInvalid;
        return false;
    }
    mUNSCRC16 = plan->announcedCrc;
    for (const DownloadPlan::Part& part : plan->parts) {
        CommDownloadInfo info;
        info.mDLDT = part.type;
        info.mDataCRC16 = part.crc;
        // The parts share one source, which therefore stays alive as long as any entry does; only
        // the offset and length differ between them.
        info.mSource = source;
        info.mDataOffset = part.offset;
        info.mDataSize = part.length;
        info.mTotalBlockNum = ReaderPackage::sectorCount(part.length);
        info.mTotalSectorNum = info.mTotalBlockNum;
        mDownloadInfoArray.push_back(std::move(info));
    }
    if (mDownloadInfoArray.empty()) {
        RLogCtrl::makeLog("refreshDownloadParams : downloadInfo's count = 0...");
        mLastErrorCode = kErrorNoPart;
        return false;
    }
    return true;
}

std::optional<DownloadPlan> CommDownloader::readPlan(PackageSource& source) { return DownloadPlan::ofParts(source); }

// The total is 3 plus, for each part, 2 negotiation steps and its blocks. One part of 3 blocks
// gives 3 + 2 + 3 = 8. The steps of a full send report 1 + 2 + 3 + 1 = 7, and
// callOnDownloadComplete fills the last unit.
void CommDownloader::initProgressParams() {
    mCurrentProgress = 0;
    uint64_t total = 3;
    for (const CommDownloadInfo& info : mDownloadInfoArray) total += 2 + uint64_t{info.mTotalBlockNum};
    // Summed in 64 bits and capped, so a huge block count cannot wrap to a small total.
    mTotalProgress = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

bool CommDownloader::openDevice(const std::string& identifier) {
    return mManager.openDevice(identifier, shared_from_this(), kDuplexMode) == 0;
}

bool CommDownloader::launchRoutine() {
    ErrorScope scope(mLastErrorCode, kErrorReady);
    Bytes command{0x70};
    // Only the low 16 bits are sent, high byte first: 0x1234 gives 70 12 34, and kCrcUnset
    // (0x7FFF0000) would give 70 00 00.
    appendBe16(command, mUNSCRC16 & 0xFFFF);
    if (!writeTo(command)) {
        RLogCtrl::makeLog("launchRoutine : writeTo CMD_ROUTINE fail...");
        return false;
    }
    callOnDownloadProgress();
    scope.succeed();
    RLogCtrl::makeLog("launchRoutine : writeTo CMD_ROUTINE Success!");
    return true;
}

// Negotiates one part in two exchanges: the part type is answered with the reader's resume point,
// then the CRC and size are answered with a frame that must begin with 0x06. Each exchange
// advances progress by one; any failure leaves code 103.
bool CommDownloader::ready(CommDownloadInfo& info) {
    ErrorScope scope(mLastErrorCode, kErrorReady);
    if (!info.mSource || info.mDataSize == 0) {
        RLogCtrl::makeLog("ready : mFileData is nil...");
        return false;
    }
    if (!writeTo(Bytes{0x50, static_cast<uint8_t>(info.mDLDT)})) {
        RLogCtrl::makeLog("ready : writeTo C/U/P fail...");
        return false;
    }
    const auto first = recvFrom();
    if (!first) {
        RLogCtrl::makeLog("ready : recv data timeout.");
        return false;
    }
    // The reader's resume point: a leading byte, then the CRC it holds and its next sector.
    platform::ByteCursor resume(*first);
    // The leading byte must be present but its value is not checked. An answer 00 12 34 00 02
    // gives CRC 0x1234 and start sector 2; one too short for all three fields fails the step.
    const bool led = resume.skip(1);
    const auto deviceCrc = resume.u16be();
    const auto startSector = resume.u16be();
    if (!led || !deviceCrc || !startSector) return false;
    info.mDeviceCRC16 = *deviceCrc;
    info.mStartSectorNum = *startSector;
    callOnDownloadProgress();

    Bytes command{0x06};
    appendBe16(command, info.mDataCRC16);
    // The frame is seven bytes: for CRC 0x1234 and 10000 bytes (0x2710) it is 06 12 34 00 00 27
    // 10.
    appendBe32(command, static_cast<uint32_t>(info.mDataSize));
    RLogCtrl::makeLog("ready write To %s ok", StringUtil::nsdata2HexStr(command).c_str());
    if (!writeTo(command)) {
        RLogCtrl::makeLog("ready write To %s fail", StringUtil::nsdata2HexStr(command).c_str());
        return false;
    }
    const auto second = recvFrom();
    if (!second) {
        RLogCtrl::makeLog("ready recv from device fail...");
        return false;
    }
    if (second->empty() || (*second)[0] != 0x06) {
        RLogCtrl::makeLog("ready recv data length or data error[%s]...",
                          platform::Logger::excerpt(StringUtil::nsdata2HexStr(*second)).c_str());
        return false;
    }
    RLogCtrl::makeLog("ready recv data ok...");
    callOnDownloadProgress();
    scope.succeed();
    return true;
}

bool CommDownloader::download(CommDownloadInfo& info) { return sendBlocks(info, 0x01, 0x00); }

// Sends the part from the resume point to its end, one confirmed frame per block. Without a
// resume, 10000 bytes go out as blocks 0, 1 and 2 of 4096, 4096 and 1808 bytes.
bool CommDownloader::sendBlocks(CommDownloadInfo& info, uint8_t marker0, uint8_t marker1) {
    const uint64_t total = info.mDataSize;
    uint64_t offset = 0;
    uint32_t block = 0;
    // The reader's sector is used only when its CRC matches this part's; otherwise it belongs to
    // other data and sending starts at block 0. A start sector at or past the total means nothing
    // is left to send.
    if (info.mDeviceCRC16 == info.mDataCRC16) {
        if (info.mStartSectorNum >= info.mTotalSectorNum) {
            RLogCtrl::makeLog("download : deviceCRC == dataCRC but the sectorNum <= startSectorNum...");
            return true;
        }
        block = info.mStartSectorNum;
        offset = uint64_t{block} * ReaderPackage::kSectorSize;
        // Counts the skipped blocks as done. With start sector 2, offset becomes 8192 and progress
        // moves by 2, keeping it in step with the total.
        callOnDownloadProgressWithValue(block);
    }
    while (offset < total) {
        // A stop here sets no error code, so any code for it has to come from the override.
        if (!beforeBlock()) return false;
        const size_t size = static_cast<size_t>(std::min<uint64_t>(total - offset, ReaderPackage::kSectorSize));
        RLogCtrl::makeLog("down size info : totalsize[%llu]move[%llu]datasize[%zu]",
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(offset), size);
        Bytes command;
        appendBe16(command, block);
        command.push_back(marker0);
        command.push_back(marker1);
        // Makes room behind the four header bytes so the source reads straight into the frame; the
        // last block is sent at its real size, without padding.
        command.resize(4 + size);
        if (!info.mSource || !info.mSource->read(info.mDataOffset + offset, command.data() + 4, size)) {
            RLogCtrl::makeLog("download : the file could not be read at %llu.", static_cast<unsigned long long>(offset));
            mLastErrorCode = kErrorReadFile;
            return false;
        }
        if (!writeTo(command)) {
            RLogCtrl::makeLog("download writeTo data fail.");
            mLastErrorCode = kErrorData;
            return false;
        }
        offset += size;
        ++block;
        platform::Clock::sleepFor(std::chrono::microseconds(100));
        callOnDownloadProgress();
    }
    return true;
}

bool CommDownloader::launchDeviceUpdate() {
    if (!writeTo(Bytes{0x60, 0x55, 0x55, 0x55, 0x55})) {
        mLastErrorCode = kErrorInstall;
        return false;
    }
    callOnDownloadProgress();
    return true;
}

// The inner scope frees the condition before the one-second sleep, so callbacks can still signal
// in the meantime.
void CommDownloader::closeDevice() {
    {
        // A released link has nothing left to close.
        std::lock_guard<platform::Condition> guard(mWaitCondition);
        if (mWaitFlag == kStopped) return;
    }
    platform::Clock::sleepFor(platform::seconds(1.0));
    mManager.closeResource();
}

bool CommDownloader::writeTo(const Bytes& data) {
    // Discards answers left from earlier commands, so the next recvFrom does not take a stale one
    // for the reply to this command.
    mRecvDataQueue.EmptyQueue();
    // The flag is armed before the command leaves, so a confirmation that comes back before
    // this thread starts waiting is not lost.
    if (!armSendWait()) return false;
    if (mManager.exchangeData(data, 0) != 0) {
        RLogCtrl::makeLog("ready : exchangeData Fail.");
        return false;
    }
    const int flag = awaitSendConfirmation();
    if (flag == kStopped) RLogCtrl::makeLog("ready exit.");
    // A deadline that passes leaves the flag at kWaiting, which fails here just like a link error
    // or a release.
    return flag == kSent;
}

int CommDownloader::awaitSendConfirmation() {
    std::lock_guard<platform::Condition> guard(mWaitCondition);
    // Looping on the flag covers wake-ups without a change, and a confirmation that came before
    // the wait is seen at once. Each pass sets a fresh deadline.
    while (mWaitFlag == kWaiting) {
        const auto wait = platform::Timeout::length(platform::seconds(getWaitTimeoutMax()));
        if (!mWaitCondition.waitUntil(platform::Clock::deadlineAfter(wait))) break;
    }
    return mWaitFlag;
}

bool CommDownloader::armSendWait() {
    std::lock_guard<platform::Condition> guard(mWaitCondition);
    // Overwriting kStopped with kWaiting would hide the release and leave the sender waiting for a
    // confirmation until its deadline.
    if (mWaitFlag == kStopped) return false;
    mWaitFlag = kWaiting;
    return true;
}

void CommDownloader::linkFailed(int64_t code) {
    // Ends only a pending send wait; a thread blocked in recvFrom keeps its own time-out. A
    // release also interrupts the queue, to reach that thread as well.
    if (code != ReaderResultCode::kLinkReleased) return signalWait(kLinkError);
    signalWait(kStopped);
    mRecvDataQueue.Interrupt();
}

void CommDownloader::signalWait(int flag) {
    std::lock_guard<platform::Condition> guard(mWaitCondition);
    mWaitFlag = flag;
    mWaitCondition.broadcast();
}

std::optional<Bytes> CommDownloader::recvFrom() { return recvFrom(5.0); }

// The reader's answer; its wait is a time-out on another party (see platform::Timeout).
std::optional<Bytes> CommDownloader::recvFrom(double seconds) {
    return mRecvDataQueue.OutQueue(platform::toSeconds(platform::Timeout::length(platform::seconds(seconds))));
}

double CommDownloader::getWaitTimeoutMax() {
    static const double table[2] = {10.0, 20.0};
    // Picks 20 seconds for system versions below 6.0 and 10 seconds otherwise.
    return table[KLEnvUtil::systemVersion() < 6.0f ? 1 : 0];
}

void CommDownloader::appendBe16(Bytes& out, uint32_t value) {
    // The casts keep only the low 16 bits of value; higher bits are dropped silently.
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void CommDownloader::appendBe32(Bytes& out, uint32_t value) {
    appendBe16(out, value >> 16);
    appendBe16(out, value & 0xFFFF);
}

void CommDownloader::callOnDownloadProgress() { callOnDownloadProgressWithValue(1); }

void CommDownloader::callOnDownloadProgressWithValue(uint32_t value) {
    // Added in 64 bits so the comparison cannot wrap. At 7 of 8, a value of 3 is held at 8, so the
    // listener is not given more than the total.
    const uint64_t next = uint64_t{mCurrentProgress} + value;
    if (next > mTotalProgress) {
        RLogCtrl::makeLog("callOnDownloadProgress : progress overflow...");
        mCurrentProgress = mTotalProgress;
    } else {
        mCurrentProgress = static_cast<uint32_t>(next);
    }
    if (mCallback) mCallback->onDownloadProgress(mCurrentProgress, mTotalProgress);
}

void CommDownloader::callOnDownloadComplete() {
    // Jumps to the total, covering the final unit and blocks skipped without being counted, so a
    // full bar is reported before completion.
    mCurrentProgress = mTotalProgress;
    if (!mCallback) return;
    mCallback->onDownloadProgress(mTotalProgress, mTotalProgress);
    mCallback->onDownloadComplete();
}

void CommDownloader::callOnDownloadError() {
    if (mCallback) mCallback->onDownloadError(static_cast<int32_t>(mLastErrorCode));
}

void CommDownloader::onSendOK() {
    RLogCtrl::makeLog("onSendOK");
    signalWait(kSent);
}

void CommDownloader::onError(int64_t code, const std::string& message) {
    RLogCtrl::makeLog("onError : %lld %s", static_cast<long long>(code), platform::Logger::excerpt(message).c_str());
    linkFailed(code);
}

void CommDownloader::onReceive(const Bytes& data) {
    RLogCtrl::makeLog("onReceive : %s", platform::Logger::excerpt(StringUtil::nsdata2HexStr(data)).c_str());
    mRecvDataQueue.EnterQueue(data);
}

void CommDownloader::onProgress(const Bytes& data) {
    RLogCtrl::makeLog("onProgress:%s", platform::Logger::excerpt(StringUtil::nsdata2HexStr(data)).c_str());
    mRecvDataQueue.EnterQueue(data);
}

// Changes no wait state; a blocked sender ends at its own deadline.
void CommDownloader::onTimeout() { RLogCtrl::makeLog("onTimeout"); }

}  // namespace pos
