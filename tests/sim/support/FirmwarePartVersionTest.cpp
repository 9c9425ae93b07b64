// The version record at the head of a firmware part: what the update server writes is what
// the reader reads back, and a part without such a record names no version.
#include <gtest/gtest.h>

#include <string>

#include "sim/support/FirmwarePartVersion.h"

using platform::Bytes;
using sim::FirmwarePartVersion;

// The version comes back as a number with at least two digits: "1" gives "01", while "0024" loses
// its zeros and gives "24".
TEST(FirmwarePartVersionTest, TheReaderReadsBackTheVersionWritten) {
    const struct {
        const char* written;
        std::optional<std::string> read;
    } cases[] = {
        {"11", "11"}, {"1", "01"}, {"0", "00"}, {"123", "123"}, {"1024", "1024"}, {"0024", "24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const auto record = FirmwarePartVersion::record("R8", "CTRL", c.written);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->size(), FirmwarePartVersion::kRecordSize);
        // The header text joins the model, EMU and the part name with dashes, here 2 + 5 + 4 = 11
        // characters.
        EXPECT_EQ(std::string(record->begin(), record->begin() + 11), "R8-EMU-CTRL");
        Bytes part = *record;
        // Filler follows the record, so it has to be found at the head of a larger part.
        part.resize(4096, 0xA5);
        EXPECT_EQ(FirmwarePartVersion::softwareVersion(part), c.read);
    }
}

TEST(FirmwarePartVersionTest, VersionsThatDoNotFitAndPartsWithoutARecord) {
    EXPECT_FALSE(FirmwarePartVersion::record("R8", "USER", "12345")) << "more than four digits";
    EXPECT_FALSE(FirmwarePartVersion::record("R8", "USER", "1a"));
    EXPECT_FALSE(FirmwarePartVersion::record("R8", "USER", ""));
    // LONGMODEL-EMU-USER would need 9 + 5 + 4 = 18 characters.
    EXPECT_FALSE(FirmwarePartVersion::record("LONGMODEL", "USER", "11")) << "the header text holds 16 bytes";

    const auto record = FirmwarePartVersion::record("R8", "USER", "24");
    ASSERT_TRUE(record);
    EXPECT_FALSE(FirmwarePartVersion::softwareVersion(Bytes(record->begin(), record->end() - 1))) << "cut short";
    Bytes plain(6000, 0);
    // Starts much like a real header, so the text alone must not pass for a record. Its 12
    // characters leave bytes 12 to 15 at zero.
    const std::string header = "R8-CTRL-0102";
    std::copy(header.begin(), header.end(), plain.begin());
    // Fills the rest with changing bytes from offset 16 on, the first being 16 * 7 + 3 = 115; the
    // cast keeps the low eight bits.
    for (size_t i = 16; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_FALSE(FirmwarePartVersion::softwareVersion(plain)) << "a part with only a header text";
}
