// test-labels: threads
// test-shards: 8
// Package download into the emulated reader over the Bluetooth link: parts land byte-exact
// and are installed, an interrupted download resumes at the reader's sector, progress rises
// to its total, every error code comes from its scripted failure, and two downloads asked
// for together run one after the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Paths.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "support/EmulatedReaderDownloadTest.h"
#include "support/PackageBuilder.h"

using dltest::Bytes;
using dltest::RecordingDownload;
using pos::CommDownloader;
using sim::DownloadFault;

namespace {

class CommDownloaderTest : public dltest::EmulatedReaderDownloadTest {
protected:
    // Runs one download of the file on this thread and returns its callback.
    std::shared_ptr<RecordingDownload> run(const std::string& path) {
        auto callback = std::make_shared<RecordingDownload>();
        CommDownloader::create(*manager, callback)->launchDownloadProgress(reader->identifier().toString(), path);
        EXPECT_TRUE(callback->completed() || callback->error().has_value());
        return callback;
    }
    std::shared_ptr<RecordingDownload> runPackage(const std::vector<Bytes>& parts) {
        return run(dltest::writeFile("package.bin", dltest::buildPackage(parts)));
    }
};

void expectRisingTo(const std::vector<std::pair<uint32_t, uint32_t>>& progress, uint32_t total) {
    ASSERT_FALSE(progress.empty());
    uint32_t last = 0;
    for (const auto& [current, reported] : progress) {
        EXPECT_EQ(reported, total);
        EXPECT_GE(current, last);
        EXPECT_LE(current, total);
        last = current;
    }
    EXPECT_EQ(last, total);
}

}  // namespace

TEST_F(CommDownloaderTest, TwoPartPackageLandsByteExactAndIsInstalled) {
    const Bytes control = dltest::partFile("R8-CTRL-0101", 5000, 1);
    const Bytes user = dltest::partFile("R8-USER-0203", 9000, 2);
    const Bytes package = dltest::buildPackage({control, user});
    const auto callback = run(dltest::writeFile("two.bin", package));

    ASSERT_TRUE(callback->completed()) << callback->error().value_or(0);
    EXPECT_EQ(handler->store().installed('C'), control);
    EXPECT_EQ(handler->store().installed('U'), user);
    EXPECT_EQ(handler->store().installCount(), 1);
    // The announce carries the package header's stored CRC, not a part's.
    EXPECT_EQ(handler->announcedCrc(), package[16] | (package[17] << 8));
    using Sector = std::pair<int, uint16_t>;
    EXPECT_EQ(handler->store().sectorsReceived(),
              (std::vector<Sector>{{'C', 0}, {'C', 1}, {'U', 0}, {'U', 1}, {'U', 2}}));
    // 3 + (2 + 2 blocks) + (2 + 3 blocks).
    expectRisingTo(callback->progress(), 12);
}

TEST_F(CommDownloaderTest, SingleParameterFileAnnouncesItsOwnCrc) {
    const Bytes parameters = dltest::partFile("PAR-TERMINAL", 4097, 3);
    const auto callback = run(dltest::writeFile("par.bin", parameters));
    ASSERT_TRUE(callback->completed());
    EXPECT_EQ(handler->store().installed('P'), parameters);
    EXPECT_EQ(handler->announcedCrc(), pos::ReaderPackage::crc16(parameters));
    // A 4097-byte part is two blocks: 3 + 2 + 2.
    expectRisingTo(callback->progress(), 7);
}

TEST_F(CommDownloaderTest, SecondRunResumesAtTheSectorTheReaderReports) {
    const Bytes user = dltest::partFile("USER-APP", 3 * 4096 + 100, 4);  // 4 sectors
    handler->addFault(DownloadFault::RefuseAfterBlocks, 2);
    const auto first = runPackage({user});
    EXPECT_EQ(first->error(), CommDownloader::kErrorData);
    EXPECT_FALSE(handler->store().installed('U'));

    const auto second = runPackage({user});
    ASSERT_TRUE(second->completed()) << second->error().value_or(0);
    EXPECT_EQ(handler->store().installed('U'), user);
    using Sector = std::pair<int, uint16_t>;
    EXPECT_EQ(handler->store().sectorsReceived(),
              (std::vector<Sector>{{'U', 0}, {'U', 1}, {'U', 2}, {'U', 3}}));
    EXPECT_EQ(handler->refusedSectors(), 0);
    const auto progress = second->progress();
    expectRisingTo(progress, 3 + 2 + 4);
    // Announce 1, ready 2, then a jump of the two sectors already held.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[3].first, 5u);
}

TEST_F(CommDownloaderTest, PartTheReaderHoldsWholeIsNotSentAgain) {
    const Bytes control = dltest::partFile("CTRL", 6000, 5);
    ASSERT_TRUE(runPackage({control})->completed());
    const size_t sectors = handler->store().sectorsReceived().size();
    const auto again = runPackage({control});
    ASSERT_TRUE(again->completed());
    EXPECT_EQ(handler->store().sectorsReceived().size(), sectors);
    EXPECT_EQ(handler->store().installCount(), 2);
}

namespace {

struct ScriptedFailure {
    const char* name;
    DownloadFault fault;
    int count;
    int32_t code;
};

class CommDownloaderFailureTest : public CommDownloaderTest,
                                  public ::testing::WithParamInterface<ScriptedFailure> {};

// A refused frame ends its step only at the downloader's own confirmation wait (ten seconds)
// and a silent reader at its answer wait (five): the rows stand in an order that puts each of
// these in a shard of its own beside the file's quick tests.
const ScriptedFailure kScriptedFailures[] = {
    {"AnnounceRefused", DownloadFault::RefuseNextFrame, 0, CommDownloader::kErrorReady},
    {"ShortFirstReadyAnswer", DownloadFault::ShortReadyAnswer, 0, CommDownloader::kErrorReady},
    {"WrongReadyConfirmation", DownloadFault::BadReadyConfirm, 0, CommDownloader::kErrorReady},
    {"NoFirstReadyAnswer", DownloadFault::SilentReady, 0, CommDownloader::kErrorReady},
    {"BlockRefused", DownloadFault::RefuseAfterBlocks, 1, CommDownloader::kErrorData},
    {"InstallRefused", DownloadFault::RefuseAfterBlocks, 2, CommDownloader::kErrorInstall},
};

}  // namespace

TEST_P(CommDownloaderFailureTest, ScriptedFailureGivesItsErrorCode) {
    const ScriptedFailure& failure = GetParam();
    const Bytes control = dltest::partFile("CTRL", 4096 + 10, 6);  // 2 sectors
    handler->addFault(failure.fault, failure.count);
    const auto callback = runPackage({control});
    EXPECT_EQ(callback->error(), failure.code);
    EXPECT_FALSE(handler->store().installed('C'));
    // The refused frame is the announce itself: the reader never took one.
    if (failure.fault == DownloadFault::RefuseNextFrame) {
        EXPECT_EQ(handler->announcedCrc(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(EachFailure, CommDownloaderFailureTest, ::testing::ValuesIn(kScriptedFailures),
                         [](const ::testing::TestParamInfo<ScriptedFailure>& info) { return info.param.name; });

TEST_F(CommDownloaderTest, FileFailuresGiveTheirErrorCodes) {
    Bytes badCrc = dltest::buildPackage({dltest::partFile("CTRL", 100, 7)});
    badCrc[200] ^= 0x01;
    const std::map<std::string, std::pair<std::string, int32_t>> cases = {
        {"missing file", {(platform::Paths::tmp() / "absent.bin").string(), CommDownloader::kErrorReadFile}},
        {"16-byte file", {dltest::writeFile("short.bin", Bytes(16, 'C')), CommDownloader::kErrorFileInvalid}},
        {"no keyword", {dltest::writeFile("plain.bin", dltest::partFile("FIRMWARE", 100, 8)),
                        CommDownloader::kErrorFileInvalid}},
        {"bad package CRC", {dltest::writeFile("crc.bin", badCrc), CommDownloader::kErrorFileInvalid}},
        {"no part recognised", {dltest::writeFile("none.bin", dltest::buildPackage({dltest::partFile("DATA", 100, 9)})),
                                CommDownloader::kErrorNoPart}},
        {"empty package", {dltest::writeFile("empty.bin", dltest::buildPackage({})), CommDownloader::kErrorNoPart}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(c.first)->error(), c.second);
    }
    EXPECT_EQ(handler->announcedCrc(), -1);
}

TEST_F(CommDownloaderTest, AbsentReaderGivesTheOpenError) {
    radio->removeAllPeripherals();
    const auto callback = runPackage({dltest::partFile("CTRL", 100, 10)});
    EXPECT_EQ(callback->error(), CommDownloader::kErrorOpen);
}

namespace {

// Writes every callback into one shared timeline, tagged with the download's name.
class TimelineDownload : public RecordingDownload {
public:
    TimelineDownload(std::string name, std::shared_ptr<std::vector<std::string>> timeline,
                     std::shared_ptr<std::mutex> mutex)
        : name_(std::move(name)), timeline_(std::move(timeline)), mutex_(std::move(mutex)) {}
    void onDownloadProgress(uint32_t current, uint32_t total) override {
        add("progress");
        RecordingDownload::onDownloadProgress(current, total);
    }
    void onDownloadComplete() override {
        add("complete");
        RecordingDownload::onDownloadComplete();
    }
    void onDownloadError(int32_t code) override {
        add("error");
        RecordingDownload::onDownloadError(code);
    }

private:
    void add(const std::string& event) {
        std::lock_guard lock(*mutex_);
        timeline_->push_back(name_ + ":" + event);
    }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> timeline_;
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace

TEST(CommDownloadEntryTest, TwoDownloadsAskedTogetherRunOneAfterTheOther) {
    pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
    platform::Clock::setTimeScale(dltest::kDownloadTimeScale);
    auto reader = sim::EmulatedReader::create();
    auto handler = std::make_shared<sim::ReaderDownloadHandler>();
    reader->setHandler(handler);
    platform::VirtualRadio::shared()->addPeripheral(reader);
    const pos::RDeviceInfo device("R8-EMU", reader->identifier().toString(), 1);
    const Bytes first = dltest::partFile("CTRL-1", 3 * 4096, 11);
    const Bytes second = dltest::partFile("USER-2", 2 * 4096, 12);

    auto timeline = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto a = std::make_shared<TimelineDownload>("a", timeline, mutex);
    auto b = std::make_shared<TimelineDownload>("b", timeline, mutex);
    pos::CommunicationManagerBase::download(device, dltest::writeFile("a.bin", first), a);
    pos::CommunicationManagerBase::download(device, dltest::writeFile("b.bin", second), b);
    EXPECT_TRUE(a->waitDone(std::chrono::seconds(60)));
    EXPECT_TRUE(b->waitDone(std::chrono::seconds(60)));
    EXPECT_TRUE(a->completed());
    EXPECT_TRUE(b->completed());
    EXPECT_EQ(handler->store().installed('C'), first);
    EXPECT_EQ(handler->store().installed('U'), second);
    {
        std::lock_guard lock(*mutex);
        // One download's events all come before the other's.
        ASSERT_FALSE(timeline->empty());
        const char firstName = timeline->front()[0];
        size_t switches = 0;
        for (size_t i = 1; i < timeline->size(); ++i)
            if ((*timeline)[i][0] != (*timeline)[i - 1][0]) ++switches;
        EXPECT_EQ(switches, 1u) << "first: " << firstName;
    }
    platform::VirtualRadio::shared()->removeAllPeripherals();
    platform::Clock::setTimeScale(1.0);
}

namespace {

// A link whose send confirmation comes back before exchangeData returns.
class PromptLink : public pos::CommunicationManagerBase {
public:
    std::weak_ptr<pos::CommunicationCallBack> receiver;
    int32_t exchangeData(const Bytes&, int64_t) override {
        if (auto callback = receiver.lock()) callback->onSendOK();
        return 0;
    }
};

}  // namespace

TEST(CommDownloaderSendTest, ConfirmationBeforeTheWaitIsNotLost) {
    // A lost confirmation would leave the flag waiting until the 10 s deadline (0.5 s real)
    // and fail the send; a kept one returns at once.
    platform::Clock::setTimeScale(0.05);
    PromptLink link;
    auto downloader = CommDownloader::create(link, nullptr);
    link.receiver = downloader;
    const auto start = platform::Clock::now();
    EXPECT_TRUE(downloader->writeTo(Bytes{0x60, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - start), 5.0);
    platform::Clock::setTimeScale(1.0);
}

namespace {

// A link that takes every command and never confirms it.
class SilentLink : public pos::CommunicationManagerBase {
public:
    int32_t exchangeData(const Bytes&, int64_t) override { return 0; }
};

}  // namespace

// A command the link never confirms fails its step only once the whole wait has passed,
// and the step reports its own code.
TEST(CommDownloaderSendTest, UnconfirmedCommandFailsItsStepAtTheDeadline) {
    struct Case {
        const char* name;
        std::function<bool(CommDownloader&)> step;
        int64_t code;
    };
    pos::CommDownloadInfo part;
    part.mDLDT = 'C';
    part.mSource = std::make_shared<pos::PackageSource>(Bytes(10, 0x5A));
    part.mDataSize = 10;
    part.mDataCRC16 = pos::ReaderPackage::crc16(Bytes(10, 0x5A));
    part.mDeviceCRC16 = static_cast<uint16_t>(part.mDataCRC16 ^ 1);
    part.mTotalBlockNum = part.mTotalSectorNum = 1;
    const Case cases[] = {
        {"announce", [](CommDownloader& d) { return d.launchRoutine(); }, CommDownloader::kErrorReady},
        {"ready", [&](CommDownloader& d) { auto info = part; return d.ready(info); }, CommDownloader::kErrorReady},
        {"data block", [&](CommDownloader& d) { auto info = part; return d.download(info); }, CommDownloader::kErrorData},
        {"install", [](CommDownloader& d) { return d.launchDeviceUpdate(); }, CommDownloader::kErrorInstall},
    };
    platform::Clock::setTimeScale(0.01);  // the 10 s wait takes 100 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentLink link;
        auto downloader = CommDownloader::create(link, nullptr);
        const auto start = platform::Clock::now();
        EXPECT_FALSE(c.step(*downloader));
        EXPECT_GE(platform::toSeconds(platform::Clock::now() - start), CommDownloader::getWaitTimeoutMax());
        EXPECT_EQ(downloader->lastErrorCode(), c.code);
    }
    platform::Clock::setTimeScale(1.0);
}

// The link released at the application's end ends the wait for a confirmation at once, and no
// later command waits for one: nothing will confirm it.
TEST(CommDownloaderSendTest, ReleasedLinkEndsEveryWait) {
    SilentLink link;
    auto downloader = CommDownloader::create(link, nullptr);
    downloader->onError(pos::ReaderResultCode::kLinkReleased, "the link is released");
    const auto start = platform::Clock::now();
    EXPECT_FALSE(downloader->writeTo(Bytes{0x60, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_FALSE(downloader->launchRoutine());
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - start), CommDownloader::getWaitTimeoutMax())
        << "a command waited for a confirmation on a released link";
}
