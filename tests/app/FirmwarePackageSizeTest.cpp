// Reader firmware packages at the size limit, fetched from the update server and checked as
// the update does: a package of exactly the reader's largest download (256 MiB) passes to the
// reader's update mode without ever being held whole in memory, one byte more is refused.
// The check read from the file a piece at a time takes exactly the packages the reader
// library's download takes, and refuses a file that grew after its size was taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

#include "app/AppSettings.h"
#include "app/FirmwarePackageCheck.h"
#include "app/FirmwareUpdate.h"
#include "app/UpdateServerConfig.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"
#include "sim/update/FirmwarePackage.h"
#include "sim/update/UpdateServer.h"
#include "tests/support/AllocationCeiling.h"

using pos::FirmwareUpdate;
using pos::ReaderPackage;
using platform::Bytes;

namespace {

constexpr uint64_t kLargest = ReaderPackage::kMaxPartLength;
// The fetch and the check take pieces of tens of kilobytes; the whole package is 256 MiB.
constexpr size_t kPackageSizeCeiling = size_t(16) << 20;
constexpr auto kPackageSizeWait = std::chrono::seconds(300);

sim::UpdateServer::Firmware firmwareOfLength(const std::string& version, uint64_t length) {
    sim::UpdateServer::Firmware firmware;
    firmware.version = version;
    firmware.packageLength = length;
    return firmware;
}

// What the update shows, step by step, for a package served from `url`.
std::vector<std::string> updateTexts(const sim::UpdateServer& server, const std::string& url) {
    pos::AppSettings settings;
    settings.updateServerURL = server.documentURL();
    std::vector<std::string> texts;
    FirmwareUpdate::Panel panel{[&texts](const std::string& text) { texts.push_back(text); }, [] {}};
    auto update = std::make_shared<FirmwareUpdate>(pos::UpdateServerConfig::fromSettings(settings), panel);
    EXPECT_TRUE(update->start(url)) << "the reader was held";
    EXPECT_TRUE(platform::RunLoop::main()->runUntil([&] { return !update->isRunning(); }, kPackageSizeWait));
    return texts;
}

std::filesystem::path writePackageFile(const std::string& name, const Bytes& bytes) {
    const auto path = platform::Paths::tmp() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The verdict of the reader library over the whole file: a package (by its magic) that the
// package download loads.
bool wholeFileVerdict(const Bytes& bytes) {
    const auto text = ReaderPackage::headerText(bytes);
    pos::CommunicationManagerBase unused;
    return !bytes.empty() && text && ReaderPackage::downloadType(*text) == ReaderPackage::kTypePackage &&
           ReaderPackage::fullCheck(bytes) == ReaderPackage::kValid &&
           pos::CommDownloader::create(unused, nullptr)->loadFromData(bytes);
}

Bytes withCrc(Bytes package) {
    const uint16_t crc = ReaderPackage::crc16(package.data() + 18, package.size() - 18);
    package[16] = static_cast<uint8_t>(crc);
    package[17] = static_cast<uint8_t>(crc >> 8);
    return package;
}

}  // namespace

// The server offers packages of the largest size and of one byte more; each case fetches one.
class FirmwarePackageLimit : public ::testing::Test {
protected:
    void SetUp() override {
        options.firmware = {firmwareOfLength("V01.02.9901", kLargest), firmwareOfLength("V01.02.9902", kLargest + 1)};
        server = std::make_unique<sim::UpdateServer>(options);
        ASSERT_TRUE(server->start());
    }
    void TearDown() override { server->stop(); }

    sim::UpdateServer::Options options = sim::UpdateServer::defaultOptions();
    std::unique_ptr<sim::UpdateServer> server;
};

TEST_F(FirmwarePackageLimit, APackageOfTheLargestSizeIsTaken) {
    test::AllocationCeiling ceiling(kPackageSizeCeiling);
    // No reader is connected: a package that passed its check ends at the update mode.
    EXPECT_EQ(updateTexts(*server, server->firmwareURL(options.firmware[0])),
              (std::vector<std::string>{FirmwareUpdate::kTextStart, FirmwareUpdate::kTextDownload,
                                        FirmwareUpdate::kTextModeRefused}));
    // The package the reader did not take is not kept.
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
}

TEST_F(FirmwarePackageLimit, OneByteMoreIsRefused) {
    test::AllocationCeiling ceiling(kPackageSizeCeiling);
    EXPECT_EQ(updateTexts(*server, server->firmwareURL(options.firmware[1])),
              (std::vector<std::string>{FirmwareUpdate::kTextStart, FirmwareUpdate::kTextDownload,
                                        FirmwareUpdate::kTextFailed}));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath().string() + ".download"));
}

TEST(FirmwarePackageSize, TheCheckInPiecesGivesTheWholeFileVerdict) {
    const Bytes good = sim::FirmwarePackage::forFirmware("R8", "V01.02.1124");
    auto changed = [&good](auto change, bool recrc = true) {
        Bytes bytes = good;
        change(bytes);
        return recrc ? withCrc(bytes) : bytes;
    };
    const struct {
        const char* what;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"the served package", good, true},
        {"empty", {}, false},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 100), false},
        {"a byte of a part changed", changed([](Bytes& b) { b[5000] ^= 1; }, false), false},
        {"the stored CRC changed", changed([](Bytes& b) { b[16] ^= 1; }, false), false},
        {"a byte more", changed([](Bytes& b) { b.push_back(0); }, false), false},
        {"a byte more, CRC over it", changed([](Bytes& b) { b.push_back(0); }), true},
        {"cut inside its last part", changed([](Bytes& b) { b.resize(b.size() - 1); }), false},
        {"header text in lower case", changed([](Bytes& b) { std::memcpy(b.data(), "zelqa-uns", 9); }), false},
        {"header text of a control program", changed([](Bytes& b) { std::memcpy(b.data(), "R8-CTRL-01", 10); }), false},
        {"a part table past the end", changed([](Bytes& b) { b[18] = 0xFF, b[19] = 0xFF; }), false},
        {"no parts", changed([](Bytes& b) { b[18] = 0, b[19] = 0; }), false},
        {"parts of no kind only", changed([](Bytes& b) {
             for (size_t entry = 128; entry < 128 + 32 * size_t(b[18]); entry += 32)
                 std::memcpy(b.data() + (b[entry] | b[entry + 1] << 8 | b[entry + 2] << 16), "R8-NONE-0000", 12);
         }), false},
        {"a part starting past the end", changed([](Bytes& b) { b[128 + 3] = 0x7F; }), false},
        {"a part longer than the file", changed([](Bytes& b) { b[160 + 4 + 3] = 0x01; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = writePackageFile("package-check.bin", c.bytes);
        EXPECT_EQ(wholeFileVerdict(c.bytes), c.valid);
        EXPECT_EQ(pos::FirmwarePackageCheck::isValidPackage(file), c.valid);
    }
    std::filesystem::remove(platform::Paths::tmp() / "package-check.bin");
}

// The check's stream seam: the package as served passes at its own size, and the same
// package with one byte more than the size taken (a file still growing) is refused.
TEST(FirmwarePackageSize, AStreamHoldingMoreThanItsSizeIsRefused) {
    const Bytes good = sim::FirmwarePackage::forFirmware("R8", "V01.02.1124");
    std::istringstream exact(std::string(good.begin(), good.end()));
    EXPECT_TRUE(pos::FirmwarePackageCheck::isValidPackage(exact, good.size()));
    std::istringstream grown(std::string(good.begin(), good.end()) + '\0');
    EXPECT_FALSE(pos::FirmwarePackageCheck::isValidPackage(grown, good.size()));
}
