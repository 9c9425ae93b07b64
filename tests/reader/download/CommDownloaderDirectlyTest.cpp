// The direct download's own framing over a link that only records what it is handed: frame
// assembly across pieces, acknowledgement of every reader data frame, repeats queued once,
// and a wrong acknowledgement number that does not release the sender.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/download/CommDownloaderDirectly.h"

using platform::Bytes;
using pos::CommDownloaderDirectly;
using pos::LinkFrame;

namespace {

// A link that keeps every payload it is asked to send.
class RecordingLink : public pos::CommunicationManagerBase {
public:
    int32_t exchangeData(const Bytes& data, int64_t) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(data);
        return 0;
    }
    std::vector<Bytes> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::vector<Bytes> sent_;
};

Bytes dataFrame(uint16_t number, const Bytes& body) { return LinkFrame::build(LinkFrame::kData, number, &body); }

}  // namespace

TEST(CommDownloaderDirectlyTest, FrameInThreePiecesAfterNoiseIsHandledOnce) {
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    const Bytes frame = dataFrame(0x0100, Bytes{0x50, 0x12, 0x34, 0x00, 0x01});
    downloader->onReceive(Bytes{0xEE, 0xFF, frame[0], frame[1]});
    downloader->onReceive(Bytes(frame.begin() + 2, frame.begin() + 7));
    downloader->onReceive(Bytes(frame.begin() + 7, frame.end()));
    EXPECT_EQ(downloader->recvFrom(0.01), (Bytes{0x50, 0x12, 0x34, 0x00, 0x01}));
    EXPECT_EQ(link.sent(), std::vector<Bytes>{LinkFrame::buildRespond(true, 0x0101)});
}

TEST(CommDownloaderDirectlyTest, RepeatedDataFrameIsAcknowledgedTwiceAndQueuedOnce) {
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    const Bytes frame = dataFrame(7, Bytes{0x06});
    Bytes twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    downloader->onReceive(twice);
    EXPECT_EQ(downloader->recvFrom(0.01), Bytes{0x06});
    EXPECT_FALSE(downloader->recvFrom(0.01));
    EXPECT_EQ(link.sent().size(), 2u);
}

TEST(CommDownloaderDirectlyTest, DataFrameWithWrongCheckIsAcknowledgedButNotQueued) {
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    Bytes frame = dataFrame(9, Bytes{0x06});
    frame[frame.size() - 2] ^= 0x01;
    downloader->onReceive(frame);
    EXPECT_FALSE(downloader->recvFrom(0.01));
    EXPECT_EQ(link.sent(), std::vector<Bytes>{LinkFrame::buildRespond(true, 10)});
}

TEST(CommDownloaderDirectlyTest, OnlyTheRightAcknowledgementReleasesTheSender) {
    platform::Clock::setTimeScale(0.001);  // the 10 s wait takes 10 ms
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    const uint16_t number = downloader->nextFrameNumber();
    std::thread reader([&] {
        while (link.sent().empty()) std::this_thread::yield();
        downloader->onReceive(LinkFrame::buildRespond(true, static_cast<uint16_t>(number + 2)));
    });
    const Bytes announce{0x70, 0x00, 0x01};
    EXPECT_FALSE(downloader->writeTo(announce));
    reader.join();
    EXPECT_EQ(link.sent().front(), LinkFrame::build(LinkFrame::kData, number, &announce));

    std::thread rightReader([&] {
        while (link.sent().size() < 2) std::this_thread::yield();
        downloader->onReceive(LinkFrame::buildRespond(true, static_cast<uint16_t>(number + 2)));
    });
    platform::Clock::setTimeScale(1.0);  // the right acknowledgement has the whole 10 s, in real time, to come
    EXPECT_TRUE(downloader->writeTo(Bytes{0x60}));
    rightReader.join();
    platform::Clock::setTimeScale(1.0);
}

// A frame that does not end in the end byte is dropped unacknowledged; a sound frame in the
// same piece right after it is still handled.
TEST(CommDownloaderDirectlyTest, FrameWithoutItsEndByteIsDroppedAndTheNextOneKept) {
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    Bytes broken = dataFrame(3, Bytes{0x15});
    broken.back() = 0x00;
    const Bytes sound = dataFrame(4, Bytes{0x06});
    Bytes piece = broken;
    piece.insert(piece.end(), sound.begin(), sound.end());
    downloader->onReceive(piece);
    EXPECT_EQ(downloader->recvFrom(0.01), Bytes{0x06});
    EXPECT_FALSE(downloader->recvFrom(0.01));
    EXPECT_EQ(link.sent(), std::vector<Bytes>{LinkFrame::buildRespond(true, 5)});
}

// A frame that claims a body longer than the assembly buffer is dropped once the buffer is
// full, and assembly starts again at the byte that did not fit.
TEST(CommDownloaderDirectlyTest, FrameLongerThanTheBufferIsDroppedAndAssemblyRestarts) {
    RecordingLink link;
    auto downloader = CommDownloaderDirectly::create(link, nullptr);
    downloader->resetDownloadParams();
    Bytes piece{LinkFrame::kStart, LinkFrame::kData, 0x00, 0x01, 0xFF, 0xFF};
    piece.resize(CommDownloaderDirectly::kParseBufferSize, 0x5A);
    const Bytes sound = dataFrame(2, Bytes{0x06});
    piece.insert(piece.end(), sound.begin(), sound.end());
    downloader->onReceive(Bytes(piece.begin(), piece.begin() + 5000));
    downloader->onReceive(Bytes(piece.begin() + 5000, piece.end()));
    EXPECT_EQ(downloader->recvFrom(0.01), Bytes{0x06});
    EXPECT_FALSE(downloader->recvFrom(0.01));
    EXPECT_EQ(link.sent(), std::vector<Bytes>{LinkFrame::buildRespond(true, 3)});
}
