/*
 * Replaces the base class's sending and receiving with numbered link frames, leaving the download
 * steps unchanged. writeTo wraps a command in a data frame and waits until handleFrame sees the
 * matching acknowledgement. Received bytes pass from onReceive through parseStream to handleFrame,
 * which acknowledges data frames and queues new bodies for recvFrom. Frame numbers and parser
 * state are shared between the sending and callback threads under commSyncLock.
 */
#include "reader/download/CommDownloaderDirectly.h"

#include <random>
#include <string>

#include "core/StringUtil.h"
#include "platform/foundation/Log.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;

std::shared_ptr<CommDownloaderDirectly> CommDownloaderDirectly::create(CommunicationManagerBase& manager,
                                                                       std::shared_ptr<CommDownloadCallback> callback) {
    return std::shared_ptr<CommDownloaderDirectly>(new CommDownloaderDirectly(manager, std::move(callback)));
}

CommDownloaderDirectly::CommDownloaderDirectly(CommunicationManagerBase& manager,
                                               std::shared_ptr<CommDownloadCallback> callback)
    : CommDownloader(manager, std::move(callback)), sendFrameNum(static_cast<uint16_t>(std::random_device()())) {}

void CommDownloaderDirectly::resetDownloadParams() {
    CommDownloader::resetDownloadParams();
    resetRecvParamers();
}

void CommDownloaderDirectly::resetRecvParamers() {
    std::lock_guard<std::mutex> guard(commSyncLock);
    // This marker lies above the 16-bit range, so the first frame received cannot be mistaken for
    // a repeat, whatever its number.
    recvFrameNum = kNoFrameReceived;
    parseByteCount = 0;
    parseBodySize = 0;
    parseBuffer.fill(0);
    pending_.clear();
}

uint16_t CommDownloaderDirectly::nextFrameNumber() {
    std::lock_guard<std::mutex> guard(commSyncLock);
    return sendFrameNum;
}

bool CommDownloaderDirectly::openDevice(const std::string& identifier) {
    return mManager.openDeviceDirectly(identifier, shared_from_this(), kDuplexMode) == 0;
}

Bytes CommDownloaderDirectly::PackData(const Bytes* body, char packType, uint16_t packNum) {
    RLogCtrl::makeLog("CommDownloaderDirectly PackData...");
    return LinkFrame::build(packType, packNum, body);
}

bool CommDownloaderDirectly::writeTo(const Bytes& data) {
    if (!armSendWait()) return false;
    {
        // Holding the lock over numbering and sending means handleFrame sees the advanced number
        // when the acknowledgement arrives. It is released before the wait, since onReceive needs
        // it to deliver that acknowledgement. The mutex is not recursive, so exchangeData must not
        // call onReceive on this thread.
        std::lock_guard<std::mutex> guard(commSyncLock);
        mRecvDataQueue.EmptyQueue();
        // The number is used up even if the send fails, and 0xFFFF is followed by 0.
        const uint16_t number = sendFrameNum++;
        const Bytes frame = PackData(&data, LinkFrame::kData, number);
        if (frame.empty() || mManager.exchangeData(frame, 0) != 0) {
            RLogCtrl::makeLog("ready : exchangeData Fail.");
            return false;
        }
    }
    const int flag = awaitSendConfirmation();
    if (flag == kStopped) RLogCtrl::makeLog("ready exit.");
    return flag == kSent;
}

// Assembles at most one frame per call, with commSyncLock held by onReceive. A partial frame stays
// in parseBuffer for the next call, while bytes behind a finished frame stay in pending_, so
// calling again with empty input continues from there. nullopt means the bytes ran out first.
std::optional<Bytes> CommDownloaderDirectly::parseStream(const Bytes& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    size_t used = 0;
    std::optional<Bytes> frame;
    while (used < pending_.size() && !frame) {
        const uint8_t byte = pending_[used++];
        // Drops an overlong frame before it can write past the buffer; the current byte is then
        // tested as a possible new start.
        if (parseByteCount >= kParseBufferSize) {
            RLogCtrl::makeLog("data parse error???data is too long.");
            parseByteCount = 0;
            parseBodySize = 0;
        }
        if (parseByteCount == 0) {
            // Bytes ahead of a start marker are skipped, which is how the parser finds its place
            // again after noise or a dropped frame.
            if (byte == LinkFrame::kStart) parseBuffer[parseByteCount++] = byte;
            continue;
        }
        parseBuffer[parseByteCount++] = byte;
        if (parseByteCount == LinkFrame::kHeaderSize) {
            // The body length is big-endian in bytes 4 and 5: 01 02 means 258 bytes, so the frame
            // ends at 258 + kOverhead.
            parseBodySize = static_cast<uint32_t>((parseBuffer[4] << 8) | parseBuffer[5]);
            RLogCtrl::makeLog("bodySize = %u", parseBodySize);
        }
        if (parseByteCount >= LinkFrame::kHeaderSize && parseByteCount == parseBodySize + LinkFrame::kOverhead) {
            // The length decides where a frame ends and the end marker confirms it; on a mismatch
            // the collected bytes are discarded and the search for a start resumes.
            if (byte == LinkFrame::kEnd) frame = Bytes(parseBuffer.begin(), parseBuffer.begin() + parseByteCount);
            parseByteCount = 0;
            parseBodySize = 0;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return frame;
}

std::optional<Bytes> CommDownloaderDirectly::parseFullData(const Bytes& frame) {
    std::string failure;
    auto body = LinkFrame::parseFull(frame, &failure);
    if (!body) RLogCtrl::makeLog("%s", failure.c_str());
    return body;
}

void CommDownloaderDirectly::onReceive(const Bytes& data) {
    RLogCtrl::makeLog("onReceive : %s", platform::Logger::excerpt(StringUtil::nsdata2HexStr(data)).c_str());
    std::lock_guard<std::mutex> guard(commSyncLock);
    // One piece of bytes may end several frames (an acknowledgement and an answer).
    for (auto frame = parseStream(data); frame; frame = parseStream({})) handleFrame(*frame);
}

void CommDownloaderDirectly::handleFrame(const Bytes& frame) {
    const char type = LinkFrame::typeOf(frame);
    const uint16_t number = LinkFrame::numberOf(frame);
    const auto body = parseFullData(frame);
    // An acknowledgement carries the number after the frame it confirms. Sending frame 7 moves
    // sendFrameNum to 8, so only an acknowledgement numbered 8 wakes the sender; a late one for an
    // older frame is ignored.
    if (type == LinkFrame::kAck && number == sendFrameNum) {
        RLogCtrl::makeLog("===onSendOK...===");
        signalWait(kSent);
    } else if (type == LinkFrame::kData) {
        // Repeats are acknowledged as well, because a sender that missed the first reply would
        // otherwise go on repeating. Only a number different from the last one is queued, so
        // recvFrom does not get the same answer twice.
        mManager.exchangeData(LinkFrame::buildRespond(true, static_cast<uint16_t>(number + 1)), 0);
        if (number != recvFrameNum) {
            recvFrameNum = number;
            RLogCtrl::makeLog("===onReceive...===");
            if (body) mRecvDataQueue.EnterQueue(*body);
        }
    }
}

// Left empty on purpose of the protocol: the link's own send report must not release writeTo,
// which waits for the reader's acknowledgement frame.
void CommDownloaderDirectly::onSendOK() {}

void CommDownloaderDirectly::onError(int64_t code, const std::string& message) {
    RLogCtrl::makeLog("onError : %lld %s", static_cast<long long>(code), platform::Logger::excerpt(message).c_str());
    linkFailed(code);
}

// Only logs, unlike the base class, which queues these bytes; here answers reach the queue solely
// as parsed frames.
void CommDownloaderDirectly::onProgress(const Bytes& data) { RLogCtrl::makeLog("onProgress:%s", platform::Logger::excerpt(StringUtil::nsdata2HexStr(data)).c_str()); }

}  // namespace pos
