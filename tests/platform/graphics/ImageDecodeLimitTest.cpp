// Pictures from outside are refused from the size their header declares, before the decoder
// allocates for it: a few hundred bytes must not cost gigabytes.
#include <gtest/gtest.h>

#include <array>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageLimits.h"
#include "tests/support/AllocationCeiling.h"

using namespace platform;

namespace {

// Nothing these pictures need comes near it; each bomb asks for a gigabyte or more at once.
constexpr size_t kCeiling = size_t(32) << 20;

// The start of image, one quantisation table of ones and the progressive frame's marker.
void startProgressiveJpeg(ByteWriter& out) {
    out.u16be(0xFFD8);
    out.u16be(0xFFDB);
    out.u16be(67);
    out.u8(0);
    for (int i = 0; i < 64; ++i) out.u8(1);
    out.u16be(0xFFC2);
}

// A progressive JPEG of three components declaring width x height: one quantisation table,
// one DC table, a first DC scan of zero bits, padded to total bytes.
Bytes progressiveJpeg(uint16_t width, uint16_t height, size_t total) {
    ByteWriter out;
    startProgressiveJpeg(out);
    out.u16be(17);
    out.u8(8);
    out.u16be(height);
    out.u16be(width);
    out.u8(3);
    for (uint8_t id = 1; id <= 3; ++id) {
        out.u8(id);
        out.u8(0x11);
        out.u8(0);
    }
    out.u16be(0xFFC4);
    out.u16be(20);
    out.u8(0x00);
    out.u8(1);  // one code of length 1
    for (int i = 1; i < 16; ++i) out.u8(0);
    out.u8(0);  // its symbol: a difference of category 0
    out.u16be(0xFFDA);
    out.u16be(12);
    out.u8(3);
    for (uint8_t id = 1; id <= 3; ++id) {
        out.u8(id);
        out.u8(0x00);
    }
    out.u8(0);
    out.u8(0);
    out.u8(0);
    Bytes bytes = out.take();
    bytes.resize(total - 2, 0x00);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

// A progressive grey JPEG of 1024 x 1024 made of nothing but scans: each one refines the DC
// coefficient by a bit and carries no data, ten bytes a scan.
Bytes jpegOfEmptyScans(int scans) {
    ByteWriter out;
    startProgressiveJpeg(out);
    out.u16be(11);
    out.u8(8);
    out.u16be(1024);
    out.u16be(1024);
    out.u8(1);
    out.u8(1);
    out.u8(0x11);
    out.u8(0);
    for (int scan = 0; scan < scans; ++scan) {
        out.u16be(0xFFDA);
        out.u16be(8);
        out.u8(1);
        out.u8(1);
        out.u8(0x00);
        out.u8(0);     // spectral selection: DC only
        out.u8(0);
        out.u8(0x10);  // refinement of bit 0
    }
    out.u16be(0xFFD9);
    return out.take();
}

uint32_t crc32Of(const Bytes& data, size_t from) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void pngChunk(ByteWriter& out, const char* type, const Bytes& body) {
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    out.u32be(uint32_t(body.size()));
    out.append(chunk);
    out.u32be(crc32Of(chunk, 0));
}

// An 8-bit RGBA PNG that declares its size and holds no picture data.
Bytes emptyPng(uint32_t width, uint32_t height) {
    ByteWriter out;
    for (int b : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) out.u8(uint8_t(b));
    ByteWriter header;
    header.u32be(width);
    header.u32be(height);
    for (uint8_t b : {8, 6, 0, 0, 0}) header.u8(b);
    pngChunk(out, "IHDR", header.take());
    pngChunk(out, "IEND", {});
    return out.take();
}

// A 1-bit BMP with every row present.
Bytes blankBmp(uint32_t width, uint32_t height) {
    const size_t stride = (size_t(width) + 31) / 32 * 4;
    ByteWriter out;
    out.u8('B');
    out.u8('M');
    out.u32le(uint32_t(62 + stride * height));
    out.u32le(0);
    out.u32le(62);
    out.u32le(40);
    out.u32le(width);
    out.u32le(height);
    out.u16le(1);
    out.u16le(1);
    for (int i = 0; i < 6; ++i) out.u32le(0);
    out.u32le(0);
    out.u32le(0x00FFFFFF);
    Bytes bytes = out.take();
    bytes.resize(bytes.size() + stride * height, 0);
    return bytes;
}

}  // namespace

TEST(ImageDecodeLimit, SidesAndPixelsHaveOneLimit) {
    const uint32_t side = ImageLimits::kMaxSide;
    EXPECT_TRUE(ImageLimits::decodable(side, ImageLimits::kMaxPixels / side));
    EXPECT_TRUE(ImageLimits::decodable(1, side));
    const std::array<std::pair<uint64_t, uint64_t>, 5> refused = {
        {{0, 1}, {1, 0}, {side + 1, 1}, {1, side + 1}, {side, ImageLimits::kMaxPixels / side + 1}}};
    for (const auto& [width, height] : refused) EXPECT_FALSE(ImageLimits::decodable(width, height)) << width << "x" << height;
}

TEST(ImageDecodeLimit, BombsAreRefusedWithoutABigAllocation) {
    const Bytes jpeg = progressiveJpeg(65036, 34084, 390);
    ASSERT_EQ(jpeg.size(), 390u);
    const struct {
        const char* name;
        Bytes data;
        bool bmp;
    } cases[] = {
        {"progressive JPEG of 65036 x 34084", jpeg, false},
        {"progressive JPEG of 16000 x 16000", progressiveJpeg(16000, 16000, 390), false},
        {"PNG of 16000 x 16000", emptyPng(16000, 16000), false},
        {"PNG of 65036 x 34084", emptyPng(65036, 34084), false},
        {"BMP of 16384 x 1100", blankBmp(16384, 1100), true},
    };
    test::AllocationCeiling ceiling(kCeiling);
    if (!ceiling.active()) std::fprintf(stderr, "no allocator hooks in this build: sizes only\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.bmp ? BMPImageReader::imageWithData(c.data) : Image::fromData(c.data));
    }
}

// Just inside the limit still decodes.
TEST(ImageDecodeLimit, PicturesWithinTheLimitStillDecode) {
    auto bmp = BMPImageReader::imageWithData(blankBmp(16384, 8));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->pixelWidth(), 16384);
    auto small = Image::fromPixels(2, 2, std::vector<uint8_t>(16, 0xFF));
    ASSERT_TRUE(small);
    const auto png = small->pngData();
    ASSERT_TRUE(png);
    EXPECT_TRUE(Image::fromData(*png));
}

// Each empty scan still costs a pass over every block: ten thousand of them in 100 KB are
// refused, as many as an encoder could want still decode.
TEST(ImageDecodeLimit, ProgressiveJpegOfEndlessScansIsRefused) {
    const Bytes endless = jpegOfEmptyScans(10000);
    EXPECT_LE(endless.size(), 100u * 1024);
    EXPECT_FALSE(Image::fromData(endless));
    const auto many = Image::fromData(jpegOfEmptyScans(100));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->pixelWidth(), 1024);
}
