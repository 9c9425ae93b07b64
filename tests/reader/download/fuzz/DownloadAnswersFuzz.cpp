// Drives the download engine's steps with arbitrary reader answers: each command the engine
// writes is confirmed at once and answered with the next answer of the input, so nothing
// waits. The blocks sent after the resume negotiation must cover exactly the part from the
// reader's sector on. The direct download is then fed the same input as raw link bytes.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/CommDownloaderDirectly.h"
#include "reader/download/ReaderPackage.h"

namespace {

using platform::Bytes;

// Answers of the input, each a length byte and that many bytes (the last one may be short).
class Answers {
public:
    Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    std::optional<Bytes> next() {
        if (offset_ >= size_) return std::nullopt;
        const size_t length = data_[offset_++];
        const size_t end = offset_ + length < size_ ? offset_ + length : size_;
        Bytes answer(data_ + offset_, data_ + end);
        offset_ = end;
        return answer;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Confirms and answers every command synchronously; refuses the write once answers run out,
// so the engine never waits for an answer that will not come.
class AnsweringManager : public pos::CommunicationManagerBase {
public:
    explicit AnsweringManager(Answers& answers) : answers_(answers) {}
    void attach(pos::CommDownloader* downloader) { downloader_ = downloader; }
    int32_t exchangeData(const Bytes& data, int64_t) override {
        auto answer = answers_.next();
        if (!answer || !downloader_) return -1;
        written.push_back(data);
        downloader_->onSendOK();
        downloader_->onReceive(*answer);
        return 0;
    }
    std::vector<Bytes> written;

private:
    Answers& answers_;
    pos::CommDownloader* downloader_ = nullptr;
};

// Counts the acknowledgements the direct download writes and takes the answers it keeps.
class RecordingManager : public pos::CommunicationManagerBase {
public:
    int32_t exchangeData(const Bytes& data, int64_t) override {
        if (pos::LinkFrame::typeOf(data) == pos::LinkFrame::kAck) ++acks;
        return 0;
    }
    int acks = 0;
};

class DirectDownload : public pos::CommDownloaderDirectly {
public:
    explicit DirectDownload(pos::CommunicationManagerBase& manager) : CommDownloaderDirectly(manager, nullptr) {}
    // Every answer kept, without waiting for more.
    size_t drainAnswers() {
        size_t count = 0;
        while (mRecvDataQueue.Count() > 0 && mRecvDataQueue.OutQueue()) ++count;
        return count;
    }
};

constexpr uint16_t kDataCrc = 0x1234;

pos::CommDownloadInfo partOf(size_t size) {
    pos::CommDownloadInfo info;
    info.mDLDT = 1;
    info.mDataCRC16 = kDataCrc;
    info.mSource = std::make_shared<pos::PackageSource>(Bytes(size, 0xA5));
    info.mDataSize = size;
    info.mTotalBlockNum = pos::ReaderPackage::sectorCount(size);
    info.mTotalSectorNum = info.mTotalBlockNum;
    return info;
}

void downloadWithAnswers(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte sizes the part (up to two sectors and a half, so that a resume may skip
    // whole sectors); the rest are the answers.
    pos::CommDownloadInfo info = partOf(1 + size_t{data[0]} * 40);
    Answers answers(data + 1, size - 1);
    AnsweringManager manager(answers);
    auto downloader = pos::CommDownloader::create(manager, nullptr);
    manager.attach(downloader.get());
    if (!downloader->launchRoutine() || !downloader->ready(info)) return;
    const size_t before = manager.written.size();
    if (!downloader->download(info)) return;
    size_t sent = 0;
    for (size_t i = before; i < manager.written.size(); ++i) sent += manager.written[i].size() - 4;
    const size_t total = static_cast<size_t>(info.mDataSize);
    size_t expected = total;
    if (info.mDeviceCRC16 == kDataCrc) {
        const size_t resumeAt = size_t{info.mStartSectorNum} * pos::ReaderPackage::kSectorSize;
        expected = resumeAt < total ? total - resumeAt : 0;
    }
    if (sent != expected) __builtin_trap();
    (void)downloader->launchDeviceUpdate();
}

void directWithBytes(const uint8_t* data, size_t size) {
    RecordingManager manager;
    DirectDownload direct(manager);
    const size_t piece = size > 0 ? (data[0] % 32) + 1 : 1;
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t end = offset + piece < size ? offset + piece : size;
        direct.onReceive(Bytes(data + offset, data + end));
    }
    // Every answer kept came in a data frame the download acknowledged.
    if (direct.drainAnswers() > static_cast<size_t>(manager.acks)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    downloadWithAnswers(data, size);
    directWithBytes(data, size);
    return 0;
}
