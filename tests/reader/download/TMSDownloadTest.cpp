// test-labels: threads
// The TMS download path against the emulated reader: a whole package in, with and without the
// brand-new set-up, the refusal of a single file, cancellation between blocks, failed
// answers; and the version records of package parts and reader replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ble/VirtualRadio.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/TMSDownloadCtrl.h"
#include "reader/download/TMSDownloader.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "support/EmulatedReaderDownloadTest.h"
#include "support/PackageBuilder.h"

using dltest::Bytes;
using dltest::RecordingDownload;
using pos::CommDownloader;
using pos::KLTmsFileVersionInfo;
using sim::DownloadFault;

namespace {

constexpr int kWholePackage = sim::ReaderDownloadStore::kWholePackage;

class TMSDownloadTest : public dltest::EmulatedReaderDownloadTest {
protected:
    // The tests read the outcome right after this returns, without waitDone, so they count on the
    // launch call coming back only once the download has finished or failed.
    std::shared_ptr<RecordingDownload> run(const Bytes& file, bool brandNew = false) {
        auto callback = std::make_shared<RecordingDownload>();
        auto downloader = pos::TMSDownloader::create(*manager, callback);
        const std::string path = dltest::writeFile("tms.bin", file);
        if (brandNew)
            downloader->launchBrandNewDownloadProgress(reader->identifier().toString(), path);
        else
            downloader->launchDownloadProgress(reader->identifier().toString(), path);
        return callback;
    }
};

// A 64-byte version record followed by filler up to the length.
Bytes versionedPart(const std::string& platformText, const std::string& versionText, const std::string& date,
                    size_t length) {
    // The length must be at least 64, as the writes below reach offset 63 unchecked. partFile
    // keeps at most 16 bytes of the platform text, which "R8-MAIN-CTRL APP" fills exactly.
    Bytes part = dltest::partFile(platformText, length, 3);
    std::memcpy(part.data() + 16, "0007-1-042", 10);
    std::memset(part.data() + 26, ' ', 6);
    // Zeroes both text fields, so that a short text ends in zeros and not in filler: "0101-01"
    // takes offsets 32 to 38 and leaves 39 to 47 zero. Each text may have at most 16 bytes, or it
    // runs past its field.
    std::memset(part.data() + 32, 0, 32);
    std::memcpy(part.data() + 32, versionText.data(), versionText.size());
    std::memcpy(part.data() + 48, date.data(), date.size());
    return part;
}

}  // namespace

TEST_F(TMSDownloadTest, WholePackageLandsAsOnePart) {
    const Bytes package = dltest::buildPackage({dltest::partFile("CTRL", 5000, 1), dltest::partFile("USER", 3100, 2)});
    const auto callback = run(package, true);
    ASSERT_TRUE(callback->completed()) << callback->error().value_or(0);
    // The store must hold the whole file, header and table included, under one key, not CTRL and
    // USER apart.
    EXPECT_EQ(handler->store().installed(kWholePackage), package);
    EXPECT_EQ(handler->brandNewCount(), 1);
    // 3 + 2 + 3 blocks of the 8292-byte package.
    EXPECT_EQ(callback->progress().back(), std::make_pair(8u, 8u));
}

// A bare part has no package header or table, so this path turns it down. Comparing the optional
// with a code also fails when no error was reported at all.
TEST_F(TMSDownloadTest, SingleFileIsRefused) {
    const auto callback = run(dltest::partFile("CTRL", 5000, 1));
    EXPECT_EQ(callback->error(), CommDownloader::kErrorFileInvalid);
}

TEST_F(TMSDownloadTest, FailedAnswersGiveTheirCodes) {
    // One row per faulty answer. brandNew is set just for the set-up row, since a plain launch
    // does not go through that exchange and would not meet the fault.
    struct Case {
        const char* name;
        DownloadFault fault;
        bool brandNew;
        int32_t code;
    };
    const Case cases[] = {
        {"protocol query", DownloadFault::BadProtocolAnswer, false, CommDownloader::kErrorReady},
        {"brand-new set-up", DownloadFault::BadBrandNewAnswer, true, CommDownloader::kErrorReady},
        {"ready answer", DownloadFault::ShortReadyAnswer, false, CommDownloader::kErrorReady},
        {"ready confirmation", DownloadFault::BadReadyConfirm, false, CommDownloader::kErrorReady},
        {"install acknowledgement", DownloadFault::BadInstallAnswer, false, CommDownloader::kErrorInstall},
    };
    const Bytes package = dltest::buildPackage({dltest::partFile("PAR", 1000, 4)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->store().clear();
        // The rows share one handler, so a fault must no longer act once its row is over: a
        // leftover protocol fault would end the install row with kErrorReady.
        handler->addFault(c.fault);
        EXPECT_EQ(run(package, c.brandNew)->error(), c.code);
    }
}

// Cancels once the progress shows the first block sent; the reader gets the cancel command.
class CancellingDownload : public RecordingDownload {
public:
    void onDownloadProgress(uint32_t current, uint32_t total) override {
        // Cancels before the base class takes its mutex, so an error reported from within the
        // cancel can be recorded without a deadlock. Testing for equality keeps later steps from
        // cancelling again, which the expected cancelCount of 1 relies on.
        if (current == 4) pos::TMSDownloadCtrl::ShareInstance().cancelDownload();
        RecordingDownload::onDownloadProgress(current, total);
    }
};

// The operator's cancel ends the download as cancelled whether or not the reader answers the
// cancel command.
TEST(TMSDownloadCtrlTest, CancelStopsBeforeTheNextBlock) {
    pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
    platform::Clock::setTimeScale(dltest::kDownloadTimeScale);
    // The 16384-byte part plus 160 bytes of header and table leaves much to send after the first
    // block, so a late cancel would show as more than one sector received.
    const Bytes package = dltest::buildPackage({dltest::partFile("USER", 4 * 4096, 5)});
    const std::string path = dltest::writeFile("cancel.bin", package);
    for (const bool readerAnswers : {true, false}) {
        SCOPED_TRACE(readerAnswers ? "cancel answered" : "cancel not answered");
        auto reader = sim::EmulatedReader::create();
        auto handler = std::make_shared<sim::ReaderDownloadHandler>();
        reader->setHandler(handler);
        if (!readerAnswers) handler->addFault(DownloadFault::SilentCancel);
        // The controller is given no radio, so the reader has to be on the process-wide one.
        platform::VirtualRadio::shared()->addPeripheral(reader);
        auto callback = std::make_shared<CancellingDownload>();
        pos::CommunicationManagerBase::getTMSDownloadCtrl().download(
            pos::RDeviceInfo("R8", reader->identifier().toString(), 1), path, callback);
        // download() may return before the outcome is known, so the test waits here. A timeout
        // ends the test, since the checks below mean something only after the end.
        ASSERT_TRUE(callback->waitDone(std::chrono::seconds(60)));
        EXPECT_EQ(callback->error(), CommDownloader::kErrorCancelled);
        // The command counts as received even when SilentCancel withholds its answer, so both
        // passes expect 1.
        EXPECT_EQ(handler->cancelCount(), 1);
        EXPECT_EQ(handler->store().sectorsReceived().size(), 1u);
        EXPECT_FALSE(handler->store().installed(kWholePackage));
        platform::VirtualRadio::shared()->removeAllPeripherals();
    }
    platform::Clock::setTimeScale(1.0);
}

TEST(KLTmsVersionTest, PartRecordsDecodeByTheirDashes) {
    // The dashes decide which fields are filled. Three version pieces give version, dependency and
    // flag; two, as in "0101-01", give version and flag; "AB" is the flag alone. A date without
    // dashes gives 0, 0, 0, and a platform text without dashes leaves Platform empty.
    const Bytes package = dltest::buildPackage({
        versionedPart("R8-MAIN-CTRL APP", "0101-0100-01", "2014-05-06", 100),
        versionedPart("R8-MAIN-USER", "0101-01", "20140506", 80),
        versionedPart("NODASHPLATFORM", "AB", "2014-12-31", 64),
        dltest::partFile("PAR-SHORT", 63, 6),
    });
    ASSERT_TRUE(KLTmsFileVersionInfo::checkIsValid(package));
    const auto set = KLTmsFileVersionInfo::getFileVersionInfoSet(package);
    // The 63-byte part is one byte short of a record but still takes its place in the set, so
    // indexes stay in step with the part table.
    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0].Platform, "R8");
    EXPECT_EQ(set[0].SubPlatform, "MAIN");
    EXPECT_EQ(set[0].FileType, "CTRL");
    EXPECT_EQ(set[0].MaintainID, "0007");
    EXPECT_EQ(set[0].FileLevel, "1");
    EXPECT_EQ(set[0].FileSN, "042");
    EXPECT_EQ(set[0].VersionNum, "0101");
    EXPECT_EQ(set[0].DependVerNum, "0100");
    EXPECT_EQ(set[0].VersionFlag, "01");
    EXPECT_EQ((std::array<unsigned, 3>{set[0].Year, set[0].Month, set[0].Day}), (std::array<unsigned, 3>{2014, 5, 6}));
    EXPECT_EQ(set[1].VersionNum, "0101");
    EXPECT_EQ(set[1].DependVerNum, "");
    EXPECT_EQ(set[1].VersionFlag, "01");
    EXPECT_EQ((std::array<unsigned, 3>{set[1].Year, set[1].Month, set[1].Day}), (std::array<unsigned, 3>{0, 0, 0}));
    EXPECT_EQ(set[2].Platform, "");
    EXPECT_EQ(set[2].VersionFlag, "AB");
    EXPECT_EQ(set[3], KLTmsFileVersionInfo{});
}

TEST(KLTmsVersionTest, InvalidPackagesGiveNothing) {
    Bytes package = dltest::buildPackage({versionedPart("A-B-C", "0101-01", "2014-05-06", 100)});
    EXPECT_EQ(KLTmsFileVersionInfo::getFileCount(package), 1u);
    EXPECT_EQ(KLTmsFileVersionInfo::initWithData(package, 1), KLTmsFileVersionInfo{});
    package.back() ^= 1;  // CRC no longer matches
    // One flipped bit in the last byte makes the readers give up even on index 0, whose 64 record
    // bytes are untouched.
    EXPECT_FALSE(KLTmsFileVersionInfo::checkIsValid(package));
    EXPECT_EQ(KLTmsFileVersionInfo::getFileCount(package), 0u);
    EXPECT_EQ(KLTmsFileVersionInfo::initWithData(package, 0), KLTmsFileVersionInfo{});
    EXPECT_EQ(pos::TMSDownloadCtrl::ShareInstance().GetFileCount("/nonexistent/package.bin"), 0u);
}

// The controller reads a package's records from its file a piece at a time and finds what
// the readers over the whole package find, part by part; a damaged file gives nothing.
TEST(KLTmsVersionTest, PackageFileRecordsMatchTheWholePackage) {
    Bytes package = dltest::buildPackage({
        versionedPart("R8-MAIN-CTRL APP", "0101-0100-01", "2014-05-06", 100),
        versionedPart("R8-MAIN-USER", "0101-01", "20140506", 80),
        dltest::partFile("PAR-SHORT", 63, 6),
    });
    auto& control = pos::TMSDownloadCtrl::ShareInstance();
    const std::string path = dltest::writeFile("records.bin", package);
    EXPECT_TRUE(control.CheckIsValid(path));
    EXPECT_EQ(control.GetFileCount(path), 3u);
    EXPECT_EQ(control.GetFileVersionInfoSet(path), KLTmsFileVersionInfo::getFileVersionInfoSet(package));
    // Runs one index past the three parts, so both readers must also agree on what a missing part
    // gives.
    for (size_t part = 0; part < 4; ++part)
        EXPECT_EQ(control.GetFileVersionInfo(path, part), KLTmsFileVersionInfo::initWithData(package, part)) << part;
    // Guards against the two sides agreeing only because both return empty records.
    EXPECT_EQ(control.GetFileVersionInfo(path, 0).FileType, "CTRL");
    package.back() ^= 1;
    // Writes over the same name, so the controller has to answer from the file's present bytes and
    // not from what it read before.
    const std::string damaged = dltest::writeFile("records.bin", package);
    EXPECT_FALSE(control.CheckIsValid(damaged));
    EXPECT_EQ(control.GetFileCount(damaged), 0u);
    EXPECT_TRUE(control.GetFileVersionInfoSet(damaged).empty());
    EXPECT_EQ(control.GetFileVersionInfo(damaged, 0), KLTmsFileVersionInfo{});
}

TEST(KLTmsVersionTest, ReaderReplyNeedsItsFullLength) {
    // Only 609 bytes count as a full reply. The spaces between the fields also end the short
    // texts, so "R8HW-2 rest" gives "R8HW-2".
    Bytes reply(609, ' ');
    std::memcpy(reply.data(), "R8HW-2 rest", 11);
    std::memcpy(reply.data() + 208, "EMV41", 5);
    std::memcpy(reply.data() + 218, "K2", 2);
    std::memcpy(reply.data() + 228, "PED3", 4);
    const Bytes record = versionedPart("R8-MAIN-CTRL", "0202-0100-02", "2015-01-02", 64);
    std::memcpy(reply.data() + 366, record.data(), 64);
    const auto info = pos::KLTmsCmdVersionInfo::initWithData(reply);
    EXPECT_EQ(info.PhaseType, 2);
    EXPECT_EQ(info.HardwareType, "R8HW-2");
    EXPECT_EQ(info.EmvKernelVer, "EMV41");
    EXPECT_EQ(info.KeyVer, "K2");
    EXPECT_EQ(info.PedVer, "PED3");
    EXPECT_EQ(info.FileVerInfos[2].VersionNum, "0202");  // the third record comes from offset 366

    // At 608 bytes the phase drops to 1 and the hardware type stays empty although its bytes are
    // there; 610 bytes give 1 as well, and an empty reply gives 0.
    const auto shorter = pos::KLTmsCmdVersionInfo::initWithData(Bytes(reply.begin(), reply.end() - 1));
    EXPECT_EQ(shorter.PhaseType, 1);
    EXPECT_EQ(shorter.HardwareType, "");
    EXPECT_EQ(pos::KLTmsCmdVersionInfo::initWithData({}).PhaseType, 0);
    const auto longer = pos::KLTmsCmdVersionInfo::initWithData(Bytes(610, ' '));
    EXPECT_EQ(longer.PhaseType, 1);
}
