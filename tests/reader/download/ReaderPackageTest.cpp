// The download package reader on sound and tampered headers: CRC-16, header checks with
// their error lines and codes, part ranges at and past the file's end, counts and offsets
// that would wrap in narrower arithmetic, parts too long for 16-bit block numbers, and the
// engine's refusal of each.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/CommDownloaderDirectly.h"
#include "reader/download/ReaderPackage.h"
#include "reader/download/TMSDownloader.h"
#include "support/PackageBuilder.h"
#include "tests/support/AllocationCeiling.h"

using dltest::Bytes;
using pos::ReaderPackage;

namespace {

Bytes twoParts() {
    return dltest::buildPackage({dltest::partFile("CTRL-A", 300, 1), dltest::partFile("USER-B", 200, 2)});
}

// Parses a file as the engine does; returns the error code, 0 on success.
int64_t engineLoad(const Bytes& file) {
    pos::CommunicationManagerBase unused;
    auto downloader = pos::CommDownloader::create(unused, nullptr);
    return downloader->loadFromData(file) ? 0 : downloader->lastErrorCode();
}

}  // namespace

TEST(ReaderPackageTest, Crc16IsTheCcittFalseCheck) {
    const std::string digits = "123456789";
    EXPECT_EQ(ReaderPackage::crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x29B1);
    EXPECT_EQ(ReaderPackage::crc16(Bytes{}), 0xFFFF);
}

TEST(ReaderPackageTest, SoundPackageSplitsIntoItsParts) {
    const Bytes package = twoParts();
    const auto check = ReaderPackage::checkHeader(package);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.partCount, 2);
    EXPECT_EQ(ReaderPackage::fullCheck(package), ReaderPackage::kValid);
    EXPECT_EQ(ReaderPackage::part(package, 0), dltest::partFile("CTRL-A", 300, 1));
    EXPECT_EQ(ReaderPackage::part(package, 1), dltest::partFile("USER-B", 200, 2));
    EXPECT_FALSE(ReaderPackage::part(package, 2));
}

TEST(ReaderPackageTest, HeaderTextIsOutsideTheCrc) {
    Bytes package = twoParts();
    package[12] = 'x';
    EXPECT_TRUE(ReaderPackage::checkHeader(package).ok);
    package[18 + 200] ^= 0x80;
    EXPECT_FALSE(ReaderPackage::checkHeader(package).ok);
}

TEST(ReaderPackageTest, DownloadTypeComesFromTheHeaderKeyword) {
    EXPECT_EQ(ReaderPackage::downloadType("r8-ctrl-01"), 'C');
    EXPECT_EQ(ReaderPackage::downloadType("User app"), 'U');
    EXPECT_EQ(ReaderPackage::downloadType("EMV PARAM"), 'P');
    EXPECT_EQ(ReaderPackage::downloadType("zelqa-uns"), ReaderPackage::kTypePackage);
    EXPECT_EQ(ReaderPackage::downloadType("FIRMWARE"), ReaderPackage::kTypeNone);
    EXPECT_FALSE(ReaderPackage::headerText(Bytes{'C', 'T', 0xFF, 0xFE, 'L'}));
    EXPECT_EQ(ReaderPackage::headerText(Bytes{'P', 'A', 'R', 0, 'X'}), "PAR");
}

// Each tampered header: what the engine's check says, the full check's code, and the
// engine's error code. The CRC is made right again after tampering when `fixCrc` is set.
TEST(ReaderPackageTest, MalformedHeadersAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> tamper;
        bool fixCrc;
        const char* engineError;  // nullptr: the header check passes
        int fullCode;
        int64_t loadCode;
    };
    const Case cases[] = {
        {"shorter than the header", [](Bytes& p) { p.resize(127); }, false, "parseUNSInfo : UNS_HEAD len error.",
         ReaderPackage::kTooShort, pos::CommDownloader::kErrorFileInvalid},
        {"wrong CRC", [](Bytes& p) { p.back() ^= 1; }, false, "parseUNSInfo : UNSFileCRC Error.",
         ReaderPackage::kBadCrc, pos::CommDownloader::kErrorFileInvalid},
        {"wrong magic", [](Bytes& p) { p[0] = 'X'; }, false, nullptr, ReaderPackage::kBadMagic,
         pos::CommDownloader::kErrorFileInvalid},
        {"count 0xFFFF (negative as 16-bit signed)", [](Bytes& p) { dltest::putLe16(p, 18, 0xFFFF); }, true,
         "parseUNSInfo : UNSFileStru len error.", ReaderPackage::kTableOutside, pos::CommDownloader::kErrorFileInvalid},
        {"table runs past the end", [](Bytes& p) { dltest::putLe16(p, 18, static_cast<uint16_t>((p.size() - 128) / 32 + 1)); }, true,
         "parseUNSInfo : UNSFileStru len error.", ReaderPackage::kTableOutside, pos::CommDownloader::kErrorFileInvalid},
        {"part offset wraps in 32 bits", [](Bytes& p) {
             dltest::putLe32(p, 128 + 32, 0xFFFFFF00u);
             dltest::putLe32(p, 128 + 32 + 4, 0x200);
         }, true, nullptr, ReaderPackage::kPartOutside, pos::CommDownloader::kErrorFileInvalid},
        {"part length runs one byte past the end", [](Bytes& p) {
             dltest::putLe32(p, 128 + 32 + 4, 201);
         }, true, nullptr, ReaderPackage::kPartOutside, pos::CommDownloader::kErrorFileInvalid},
        {"part offset past the end", [](Bytes& p) { dltest::putLe32(p, 128, 0x7FFFFFFF); }, true, nullptr,
         ReaderPackage::kPartOutside, pos::CommDownloader::kErrorFileInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes package = twoParts();
        c.tamper(package);
        if (c.fixCrc) dltest::fixCrc(package);
        const auto check = ReaderPackage::checkHeader(package);
        if (c.engineError) {
            EXPECT_FALSE(check.ok);
            EXPECT_STREQ(check.error, c.engineError);
        }
        EXPECT_EQ(ReaderPackage::fullCheck(package), c.fullCode);
        // A wrong magic is still classed as a package by its keyword only when the keyword
        // survives; here it does not, and the file names no kind.
        EXPECT_EQ(engineLoad(package), c.loadCode);
    }
}

TEST(ReaderPackageTest, PartEndingExactlyAtTheEndIsAccepted) {
    const Bytes package = twoParts();
    const auto last = ReaderPackage::entry(package, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(uint64_t{last->offset} + last->length, package.size());
    EXPECT_EQ(engineLoad(package), 0);
}

TEST(ReaderPackageTest, EmptyPackageHasNoPart) {
    const Bytes package = dltest::buildPackage({});
    ASSERT_EQ(package.size(), 128u);
    EXPECT_TRUE(ReaderPackage::checkHeader(package).ok);
    EXPECT_EQ(ReaderPackage::fullCheck(package), ReaderPackage::kValid);
    EXPECT_EQ(engineLoad(package), pos::CommDownloader::kErrorNoPart);
}

TEST(ReaderPackageTest, UnrecognisedPartsAreSkipped) {
    const Bytes package = dltest::buildPackage(
        {dltest::partFile("DATA", 100, 1), dltest::partFile("PAR", 16, 2), dltest::partFile("PAR-X", 40, 3)});
    pos::CommunicationManagerBase unused;
    auto downloader = pos::CommDownloader::create(unused, nullptr);
    ASSERT_TRUE(downloader->loadFromData(package));
    ASSERT_EQ(downloader->downloadInfos().size(), 1u);
    EXPECT_EQ(downloader->downloadInfos()[0].mDLDT, 'P');
    EXPECT_EQ(downloader->packageCrc(), static_cast<uint32_t>(package[16] | (package[17] << 8)));
}

TEST(ReaderPackageTest, PartsThatTogetherHoldMoreThanThePackageAreRefused) {
    // Entry 1 repeats part 0 and runs on to the end: each entry alone is inside the file,
    // but copying both would keep more bytes than the package has.
    Bytes package = twoParts();
    const auto first = ReaderPackage::entry(package, 0);
    ASSERT_TRUE(first);
    dltest::putLe32(package, 128 + 32, first->offset);
    dltest::putLe32(package, 128 + 32 + 4, static_cast<uint32_t>(package.size() - first->offset));
    dltest::fixCrc(package);
    EXPECT_EQ(engineLoad(package), pos::CommDownloader::kErrorFileInvalid);
}

TEST(ReaderPackageTest, PackageInsideAPackageIsNotFollowed) {
    // The first entry covers the whole package, so that part is the package itself.
    Bytes package = twoParts();
    dltest::putLe32(package, 128, 0);
    dltest::putLe32(package, 128 + 4, static_cast<uint32_t>(package.size()));
    dltest::fixCrc(package);
    ASSERT_EQ(ReaderPackage::part(package, 0), package);
    pos::CommunicationManagerBase unused;
    auto downloader = pos::CommDownloader::create(unused, nullptr);
    ASSERT_TRUE(downloader->loadFromData(package));
    ASSERT_EQ(downloader->downloadInfos().size(), 1u);
    EXPECT_EQ(downloader->downloadInfos()[0].mDLDT, 'U');
}

namespace {

// Zero-filled memory that costs nothing until written: untouched pages read as zeros, so a
// file of hundreds of megabytes backs only the few pages a test writes into it.
class LazyZeros {
public:
    explicit LazyZeros(size_t size) : size_(size) {
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
    }
    ~LazyZeros() {
        if (data_) munmap(data_, size_);
    }
    LazyZeros(const LazyZeros&) = delete;
    LazyZeros& operator=(const LazyZeros&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    uint8_t* data_;
};

void putLe(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr size_t kOnePartTable = 128 + 32;

// A file of `size` bytes that holds `head` and then zeros the disk never stores: a package of
// hundreds of megabytes costs the loader only the pieces it reads, and the test no copy.
std::string sparseFile(const std::string& name, const Bytes& head, uint64_t size) {
    const std::string path = dltest::writeFile(name, head);
    std::filesystem::resize_file(path, size);
    return path;
}

// Writes, over zeros, a package of one "CTRL" part of the given length (header, table and
// CRC); the memory holds kOnePartTable + partLength bytes.
void writeOnePartPackage(uint8_t* at, uint64_t partLength) {
    std::memcpy(at, "Zelqa-UNS", 9);
    putLe(at + 18, 1, 2);
    putLe(at + 128, kOnePartTable, 4);
    putLe(at + 128 + 4, partLength, 4);
    std::memcpy(at + kOnePartTable, "R8-CTRL-0101", 12);
    putLe(at + 16, ReaderPackage::crc16(at + 18, kOnePartTable + partLength - 18), 2);
}

}  // namespace

TEST(ReaderPackageTest, PartsFitSixteenBitBlockNumbersUpTo65536Sectors) {
    constexpr uint64_t kMax = ReaderPackage::kMaxPartLength;
    ASSERT_EQ(kMax, 65536u * 4096u);
    const std::pair<uint64_t, bool> cases[] = {
        {0, true},          {1, true},          {4096, true},           {kMax - 4096, true},
        {kMax - 1, true},   {kMax, true},       {kMax + 1, false},      {kMax + 4096, false},
        {2 * kMax, false},  {UINT32_MAX, false}, {uint64_t{UINT32_MAX} + 1, false},
    };
    for (const auto& [length, fits] : cases) {
        SCOPED_TRACE(length);
        EXPECT_EQ(ReaderPackage::fitsBlockNumbers(length), fits);
        // What fitting means: the last block's number still has 16 bits.
        const uint64_t lastBlock = length == 0 ? 0 : ReaderPackage::sectorCount(length) - 1;
        EXPECT_EQ(lastBlock <= 0xFFFF, fits);
    }
}

TEST(ReaderPackageTest, SingleFileTooLongForBlockNumbersIsRefusedAsInvalid) {
    // One byte past 65536 sectors: its last block would be numbered 0 again and overwrite
    // the start of the part in the reader.
    const std::string path = sparseFile("too-long-file.bin", Bytes{'R', '8', '-', 'C', 'T', 'R', 'L', '-', '0', '1', '0', '1'},
                                        ReaderPackage::kMaxPartLength + 1);
    pos::CommunicationManagerBase unused;
    const std::pair<const char*, std::shared_ptr<pos::CommDownloader>> engines[] = {
        {"package download", pos::CommDownloader::create(unused, nullptr)},
        {"direct download", pos::CommDownloaderDirectly::create(unused, nullptr)},
    };
    for (const auto& [name, downloader] : engines) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(downloader->loadFromPath(path));
        EXPECT_EQ(downloader->lastErrorCode(), pos::CommDownloader::kErrorFileInvalid);
        EXPECT_TRUE(downloader->downloadInfos().empty());
    }
}

TEST(ReaderPackageTest, PackageTooLongForBlockNumbersIsRefusedAsInvalid) {
    pos::CommunicationManagerBase unused;
    // The same layout with a small part loads, on both paths: the refusals below come from
    // the part's length alone.
    Bytes small(kOnePartTable + 5000, 0);
    writeOnePartPackage(small.data(), 5000);
    ASSERT_TRUE(pos::CommDownloader::create(unused, nullptr)->loadFromData(small));
    ASSERT_TRUE(pos::TMSDownloader::create(unused, nullptr)->loadFromData(small));

    // A part one byte past 65536 sectors: the package download refuses the part, the TMS
    // download (which sends the whole package as one part) refuses the package.
    LazyZeros large(kOnePartTable + ReaderPackage::kMaxPartLength + 1);
    ASSERT_TRUE(large.data());
    writeOnePartPackage(large.data(), ReaderPackage::kMaxPartLength + 1);
    const std::string path =
        sparseFile("too-long-package.bin", Bytes(large.data(), large.data() + kOnePartTable + 12), large.size());
    const std::pair<const char*, std::shared_ptr<pos::CommDownloader>> engines[] = {
        {"package download", pos::CommDownloader::create(unused, nullptr)},
        {"TMS download", pos::TMSDownloader::create(unused, nullptr)},
    };
    for (const auto& [name, downloader] : engines) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(downloader->loadFromPath(path));
        EXPECT_EQ(downloader->lastErrorCode(), pos::CommDownloader::kErrorFileInvalid);
        EXPECT_TRUE(downloader->downloadInfos().empty());
    }
}

// A package file is read a piece at a time, at the load as at the send: no allocation near
// the package's size is ever asked for, and the part found is the one in the file.
TEST(ReaderPackageTest, APackageFileLoadsWithoutBeingHeldWhole) {
    constexpr uint64_t kPartLength = uint64_t{32} << 20;
    LazyZeros package(kOnePartTable + kPartLength);
    ASSERT_TRUE(package.data());
    writeOnePartPackage(package.data(), kPartLength);
    const std::string path = dltest::writeFile("large-package.bin", {});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    const uint16_t partCrc = ReaderPackage::crc16(package.data() + kOnePartTable, kPartLength);

    pos::CommunicationManagerBase unused;
    const std::pair<const char*, std::shared_ptr<pos::CommDownloader>> engines[] = {
        {"package download", pos::CommDownloader::create(unused, nullptr)},
        {"TMS download", pos::TMSDownloader::create(unused, nullptr)},
    };
    for (const auto& [name, downloader] : engines) {
        SCOPED_TRACE(name);
        test::AllocationCeiling ceiling(size_t{1} << 20);
        ASSERT_TRUE(downloader->loadFromPath(path)) << downloader->lastErrorCode();
        ASSERT_EQ(downloader->downloadInfos().size(), 1u);
    }
    const pos::CommDownloadInfo& part = engines[0].second->downloadInfos()[0];
    EXPECT_EQ(part.mDLDT, 'C');
    EXPECT_EQ(part.mDataOffset, kOnePartTable);
    EXPECT_EQ(part.mDataSize, kPartLength);
    EXPECT_EQ(part.mDataCRC16, partCrc);
    EXPECT_EQ(part.mTotalSectorNum, kPartLength / ReaderPackage::kSectorSize);
    EXPECT_EQ(engines[1].second->downloadInfos()[0].mDataSize, package.size());
    std::remove(path.c_str());
}
