// The 1-bit BMP reader: row order, palette and every refusal of a malformed file.
#include <gtest/gtest.h>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"

using namespace platform;

namespace {

// Builds small 1-bit BMP files in memory and checks which pixels, or which refusal, the reader
// gives for them. The defaults describe a valid file of 8 x 2 pixels, so a test that changes one
// field knows what caused the outcome. The builder writes header, palette and rows in file order
// and never checks that they agree, which is what lets the refusal table produce contradictory
// files.
struct Fields {
    uint32_t offset = 62;
    uint32_t infoSize = 40;
    int32_t width = 8;
    int32_t height = 2;
    uint16_t bits = 1;
    uint32_t compression = 0;
    uint32_t colours = 0;
};

// Palette black then white; rows as given.
Bytes bmp(const Fields& f, const Bytes& rows) {
    ByteWriter out;
    out.u8('B');
    out.u8('M');
    // The 62 bytes ahead of the rows are 14 of file header, 40 of info header and 8 of palette.
    // This layout stays the same even when the offset or infoSize field claims another.
    out.u32le(uint32_t(62 + rows.size()));
    out.u32le(0);
    out.u32le(f.offset);
    out.u32le(f.infoSize);
    out.u32le(uint32_t(f.width));
    // The cast keeps the sign bits: a height of -2 is stored as 0xFFFFFFFE, which read as signed
    // is -2 again.
    out.u32le(uint32_t(f.height));
    out.u16le(1);
    out.u16le(f.bits);
    out.u32le(f.compression);
    for (int i = 0; i < 3; ++i) out.u32le(0);
    out.u32le(f.colours);
    out.u32le(0);
    out.u32le(0);
    out.u32le(0x00FFFFFF);
    out.append(rows);
    return out.take();
}

const Pixel kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};

}  // namespace

// Rows are padded to four bytes, so eight pixels take one byte and three of padding. 0x7F is 0111
// 1111: only the leftmost pixel has palette index 0, black.
TEST(BMPImageReader, PositiveHeightIsStoredBottomUp) {
    // Stored first: the bottom row, all white except its first pixel.
    auto image = BMPImageReader::imageWithData(bmp({}, {0x7F, 0, 0, 0, 0x00, 0, 0, 0}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 8);
    EXPECT_EQ(image->pixelHeight(), 2);
    EXPECT_EQ(image->pixel(0, 1), kBlack);
    EXPECT_EQ(image->pixel(1, 1), kWhite);
    EXPECT_EQ(image->pixel(7, 0), kBlack);
}

TEST(BMPImageReader, NegativeHeightIsStoredTopDown) {
    Fields f;
    f.height = -2;
    auto image = BMPImageReader::imageWithData(bmp(f, {0x7F, 0, 0, 0, 0x00, 0, 0, 0}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0), kBlack);
    EXPECT_EQ(image->pixel(1, 0), kWhite);
}

TEST(BMPImageReader, MalformedFilesAreRefused) {
    // Two padded rows need exactly 8 bytes, so the 7 bytes of "rows cut short" miss by one.
    const Bytes rows(8, 0);
    const Bytes whole = bmp({}, rows);
    auto with = [](auto change) {
        Fields f;
        change(f);
        return f;
    };
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"other magic", Bytes{'P', '4', '\n'}},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 40)},
        {"rows cut short", bmp({}, Bytes(7, 0))},
        {"24 bits per pixel", bmp(with([](Fields& f) { f.bits = 24; }), rows)},
        {"run-length coded", bmp(with([](Fields& f) { f.compression = 2; }), rows)},
        {"zero width", bmp(with([](Fields& f) { f.width = 0; }), rows)},
        {"negative width", bmp(with([](Fields& f) { f.width = -8; }), rows)},
        {"huge height", bmp(with([](Fields& f) { f.height = 1 << 30; }), rows)},
        {"three palette entries", bmp(with([](Fields& f) { f.colours = 3; }), rows)},
        {"info header too small", bmp(with([](Fields& f) { f.infoSize = 12; }), rows)},
        {"pixel offset inside the header", bmp(with([](Fields& f) { f.offset = 20; }), rows)},
        {"pixel offset past the end", bmp(with([](Fields& f) { f.offset = 4000; }), rows)},
    };
    for (const auto& c : cases) EXPECT_FALSE(BMPImageReader::imageWithData(c.data)) << c.name;
}
