// The emulated reader after a firmware download: the control program and user application
// it installed, directly or inside a package on the TMS path, give the versions its device
// information reports; a part without a version record, or one that never installed, leaves
// them as they were.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/FirmwarePartVersion.h"

using namespace sim;
using platform::Bytes;

namespace reader_firmware_test {

// Keeps the body of the latest answer and drops progress, so last() is empty until an answer
// arrives and a second answer replaces the first. The lock lets an answer come from another thread
// than the one reading it.
class Answers : public AnswerChannel {
public:
    void sendProgress(const Bytes&) override {}
    void sendAnswer(const Bytes& body) override {
        std::lock_guard lock(mutex_);
        last_ = body;
    }
    Bytes last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    Bytes last_;
};

Bytes big16(size_t value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }
Bytes big32(size_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Writes in place, low byte first, so data must already reach offset + 4. A length of 300 (0x12C)
// is stored as 2C 01 00 00.
void putLittle32(Bytes& data, size_t offset, size_t value) {
    for (int i = 0; i < 4; ++i) data[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A part of the kind whose head is its version record (none for an empty version).
Bytes part(const std::string& kind, const std::string& version, size_t length) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    const std::string header = "R8-" + kind + "-0101";
    std::copy(header.begin(), header.end(), data.begin());
    // The header text is 12 characters long for CTRL and USER, so bytes 12 to 15 are cleared here;
    // length must be at least 16. Without this the filler would run straight on from the header.
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(header.size()), data.begin() + 16, 0);
    if (!version.empty()) {
        // The record goes in last and overwrites the head from byte 0. record() has to yield a
        // value for the kind and version, because the result is dereferenced at once.
        const auto record = FirmwarePartVersion::record("R8", kind, version);
        std::copy(record->begin(), record->end(), data.begin());
    }
    return data;
}

// Lays out a 128-byte head, one 32-byte entry per part, then the parts themselves. For parts of
// 7000 and 300 bytes the entries end at 192, so the offsets are 192 and 7192 and the whole is 7492
// bytes long.
Bytes package(const std::vector<Bytes>& parts) {
    Bytes out(128 + 32 * parts.size(), 0);
    const std::string magic = "Zelqa-UNS";
    std::copy(magic.begin(), magic.end(), out.begin());
    out[18] = static_cast<uint8_t>(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        // The offset is the size before this part is appended, so the entry has to be written
        // ahead of the insert.
        putLittle32(out, 128 + 32 * i, out.size());
        putLittle32(out, 128 + 32 * i + 4, parts[i].size());
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

// The helpers are public: the table's downloads call them.
class ReaderFirmwareVersionTest : public ::testing::Test {
public:
    // Returns what the download handler has answered by the time handleData returns. The helpers
    // below ignore it, so a refused step shows up later, as versions that did not change.
    Bytes send(const Bytes& body) {
        auto answers = std::make_shared<Answers>();
        downloads->handleData(body, answers);
        return answers->last();
    }
    void sendSectors(const Bytes& data, uint8_t marker) {
        // 9000 bytes go as sectors 0, 1 and 2 holding 4096, 4096 and 808 bytes; 4096 bytes make
        // exactly one sector, with no empty one after it.
        for (size_t offset = 0, sector = 0; offset < data.size(); offset += 4096, ++sector) {
            const size_t end = std::min(data.size(), offset + 4096);
            send(join({big16(sector), {marker, 0x00}, Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                                            data.begin() + static_cast<std::ptrdiff_t>(end))}));
        }
    }
    // The part sent as the phone sends one download type; a wrong CRC keeps it from installing.
    void sendPart(uint8_t type, const Bytes& data, bool rightCrc = true) {
        send({0x50, type});
        // Flipping the lowest bit gives a CRC that differs from the true one, whatever the data.
        const uint16_t crc = static_cast<uint16_t>(ReaderDownloadStore::crc16(data) ^ (rightCrc ? 0 : 1));
        send(join({{0x06}, big16(crc), big32(data.size())}));
        sendSectors(data, 0x01);
    }
    void sendTmsPackage(const Bytes& whole) {
        send({0x80});
        send(join({{0x70}, big16(ReaderDownloadStore::crc16(whole)), big32(whole.size())}));
        send({0x06, 0x42});
        sendSectors(whole, 0x80);
    }
    void install() { send({0x60, 0x55, 0x55, 0x55, 0x55}); }
    // The control and user software versions the device information reports.
    std::pair<std::string, std::string> versions() {
        auto answers = std::make_shared<Answers>();
        reader->handleData({0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, answers);
        const Bytes info = answers->last();
        // ASSERT_GE cannot be used here because the function returns a value. The last two bytes
        // are the status, which is cut off before the TLV items are parsed.
        EXPECT_GE(info.size(), 2u);
        const auto items = ReaderTlv::parseMap(Bytes(info.begin(), info.end() - 2));
        const auto text = [&](std::string_view tag) {
            const auto value = ReaderTlv::valueOf(items, tag);
            return value ? std::string(value->begin(), value->end()) : std::string("(none)");
        };
        return {text("ff27"), text("ff26")};
    }

    // Members are initialised in declaration order, so reader has to stay above downloads, whose
    // constructor takes it.
    std::shared_ptr<ReaderCommandHandler> reader = std::make_shared<ReaderCommandHandler>();
    std::shared_ptr<ReaderDownloadHandler> downloads = std::make_shared<ReaderDownloadHandler>(reader);
};

}  // namespace reader_firmware_test

using reader_firmware_test::ReaderFirmwareVersionTest;
using reader_firmware_test::package;
using reader_firmware_test::part;

TEST_F(ReaderFirmwareVersionTest, TheInstalledPartsGiveTheVersionsReported) {
    using Versions = std::pair<std::string, std::string>;
    ASSERT_EQ(versions(), (Versions{"10", "23"}));
    const struct {
        const char* name;
        std::function<void(ReaderFirmwareVersionTest&)> download;
        Versions reported;
    } cases[] = {
        {"both parts, each its own download type",
         [](ReaderFirmwareVersionTest& t) {
             t.sendPart('C', part("CTRL", "11", 9000));
             t.sendPart('U', part("USER", "24", 5000));
         },
         {"11", "24"}},
        {"the user application alone",
         [](ReaderFirmwareVersionTest& t) { t.sendPart('U', part("USER", "25", 4096)); },
         {"10", "25"}},
        {"a package on the TMS path",
         [](ReaderFirmwareVersionTest& t) { t.sendTmsPackage(package({part("CTRL", "12", 7000), part("USER", "26", 300)})); },
         {"12", "26"}},
        {"parts without a version record",
         [](ReaderFirmwareVersionTest& t) {
             t.sendPart('C', part("CTRL", "", 9000));
             t.sendPart('U', part("USER", "", 5000));
         },
         {"10", "23"}},
        {"a part whose CRC did not match never installs",
         [](ReaderFirmwareVersionTest& t) { t.sendPart('C', part("CTRL", "13", 5000), false); },
         {"10", "23"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Versions installed by one case would carry into the next, so both objects are made anew;
        // the download handler has to follow because the old one was given the old reader.
        reader = std::make_shared<ReaderCommandHandler>();
        downloads = std::make_shared<ReaderDownloadHandler>(reader);
        c.download(*this);
        EXPECT_EQ(versions(), (Versions{"10", "23"})) << "not before the install";
        install();
        EXPECT_EQ(versions(), c.reported);
    }
}
