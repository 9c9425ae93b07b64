// Picture files read back from disk: a GIF, BMP or TIFF that declares more than the decoders'
// limits, or lacks part of its pixels, is refused from the bytes it holds, without a large
// allocation and without an exception; whole files within the limits decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileDecoder.h"
#include "tests/support/AllocationCeiling.h"

using namespace platform;

namespace {

// The largest whole picture here needs well under a megabyte; each bomb asks for 16 MB or more.
constexpr size_t kFileCeiling = size_t(8) << 20;

std::filesystem::path writePictureFile(const std::string& name, const Bytes& bytes) {
    const char* dir = std::getenv("POS_TEST_OUTPUT_DIR");
    const std::filesystem::path folder = dir ? dir : ".";
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes cutTo(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// --- GIF: two colours (black, white), LZW codes of 3 bits, a clear code before every pixel so
// the code table never grows.
void gifImage(ByteWriter& out, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels, bool interlaced,
              uint16_t left = 0, uint16_t top = 0) {
    out.u8(0x2C);
    out.u16le(left);
    out.u16le(top);
    out.u16le(width);
    out.u16le(height);
    out.u8(interlaced ? 0x40 : 0);
    out.u8(2);  // minimum code size: clear = 4, end = 5
    std::vector<uint8_t> codes;
    for (uint8_t pixel : pixels) {
        codes.push_back(4);
        codes.push_back(pixel);
    }
    codes.push_back(5);
    Bytes packed((codes.size() * 3 + 7) / 8, 0);
    for (size_t i = 0; i < codes.size(); ++i)
        for (int bit = 0; bit < 3; ++bit)
            if (codes[i] >> bit & 1) packed[(i * 3 + bit) / 8] |= uint8_t(1 << ((i * 3 + bit) % 8));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t length = std::min<size_t>(255, packed.size() - at);
        out.u8(uint8_t(length));
        out.append(std::span<const uint8_t>(packed.data() + at, length));
    }
    out.u8(0);
}

struct GifFrame {
    uint16_t width, height;
    std::vector<uint8_t> pixels;  // in the file's row order; may hold fewer than width x height
    bool interlaced = false;
    uint16_t left = 0, top = 0;             // where the frame stands on the screen
    std::optional<uint8_t> transparent = {};  // the colour index shown as transparent
};

Bytes gif(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrame>& frames) {
    ByteWriter out;
    for (char c : std::string("GIF89a")) out.u8(uint8_t(c));
    out.u16le(screenWidth);
    out.u16le(screenHeight);
    out.u8(0x80);
    out.u8(0);
    out.u8(0);
    for (uint8_t v : {0, 0, 0, 255, 255, 255}) out.u8(v);
    for (const auto& frame : frames) {
        // A graphic control block: flags, delay (2 bytes), transparent index.
        const uint8_t flags = frame.transparent ? 1 : 0, index = frame.transparent.value_or(0);
        for (uint8_t v : {uint8_t(0x21), uint8_t(0xF9), uint8_t(4), flags, uint8_t(0), uint8_t(0), index, uint8_t(0)}) out.u8(v);
        gifImage(out, frame.width, frame.height, frame.pixels, frame.interlaced, frame.left, frame.top);
    }
    out.u8(0x3B);
    return out.take();
}

const std::vector<uint8_t> kChecker = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};

// --- BMP: 24 bits a pixel, bottom-up rows padded to four bytes, each pixel (b, g, r).
Bytes bmpHeader(int32_t width, int32_t height, uint32_t compression, uint16_t bits, uint32_t pixelBytes,
                uint32_t paletteEntries = 0) {
    ByteWriter out;
    out.u8('B');
    out.u8('M');
    const uint32_t offset = 54 + paletteEntries * 4;
    out.u32le(offset + pixelBytes);
    out.u32le(0);
    out.u32le(offset);
    out.u32le(40);
    out.u32le(uint32_t(width));
    out.u32le(uint32_t(height));
    out.u16le(1);
    out.u16le(bits);
    out.u32le(compression);
    out.u32le(pixelBytes);
    out.u32le(0);
    out.u32le(0);
    out.u32le(paletteEntries);
    out.u32le(0);
    for (uint32_t i = 0; i < paletteEntries; ++i) out.u32le(i == 1 ? 0x00FFFFFF : 0);
    return out.take();
}

Bytes bmp24(int32_t width, int32_t height) {
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    Bytes bytes = bmpHeader(width, height, 0, 24, uint32_t(stride * size_t(height)));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            for (uint8_t v : {uint8_t(200), uint8_t(100), uint8_t(50)}) bytes.push_back(v);
        bytes.resize(bytes.size() + stride - size_t(width) * 3, 0);
    }
    return bytes;
}

// A run-length picture (8 bits a pixel, or 4 with `fourBits`) of two palette entries, black
// and white, whose pixels are the given records.
Bytes bmpRuns(int32_t width, int32_t height, const Bytes& runs, bool fourBits = false) {
    Bytes bytes = bmpHeader(width, height, fourBits ? 2 : 1, fourBits ? 4 : 8, uint32_t(runs.size()), 2);
    bytes.insert(bytes.end(), runs.begin(), runs.end());
    return bytes;
}

// 8 x 2 pictures of white: one run a row, each row ended, then the end of the picture.
const Bytes kWhiteRuns = {8, 1, 0, 0, 8, 1, 0, 0, 0, 1};
const Bytes kWhiteFourBitRuns = {8, 0x11, 0, 0, 8, 0x11, 0, 0, 0, 1};
// The end of the picture ends the last row as well.
const Bytes kWhiteRunsLastRowOpen = {8, 1, 0, 0, 8, 1, 0, 1};
// 8 x 3: a move down one row first (the bottom row left blank), then two rows of white.
const Bytes kWhiteRunsAfterAMoveDown = {0, 2, 0, 1, 8, 1, 0, 0, 8, 1, 0, 0, 0, 1};

// --- TIFF: little-endian, one strip of 8-bit grey, the strip right after the directory.
Bytes tiff(uint32_t width, uint32_t height, size_t stripBytesPresent) {
    ByteWriter out;
    out.u8('I');
    out.u8('I');
    out.u16le(42);
    out.u32le(8);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},   {259, 3, 1},   {262, 3, 1},
                   {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, width * height}};
    const uint16_t count = std::size(entries);
    const uint32_t stripOffset = 8 + 2 + count * 12 + 4;
    out.u16le(count);
    for (const auto& entry : entries) {
        out.u16le(entry.tag);
        out.u16le(entry.type);
        out.u32le(1);
        const uint32_t value = entry.tag == 273 ? stripOffset : entry.value;
        if (entry.type == 3) {
            out.u16le(uint16_t(value));
            out.u16le(0);
        } else {
            out.u32le(value);
        }
    }
    out.u32le(0);
    Bytes bytes = out.take();
    bytes.resize(bytes.size() + stripBytesPresent, 0x80);
    return bytes;
}

struct RefusedFile {
    const char* what;
    const char* name;
    ImageFileType type;
    Bytes bytes;
};

}  // namespace

TEST(ImageFileDecoder, BombsAndTruncatedFilesAreRefusedWithoutALargeAllocation) {
    const Bytes wholeGif = gif(4, 4, {{4, 4, kChecker}});
    const Bytes wholeBmp = bmp24(100, 100);
    Bytes hugeBmp = bmpHeader(16000, 16000, 0, 24, 16000u * 48000u);
    hugeBmp.resize(118, 0);
    // The decoder buffers as much header as the file declares: 2 GiB for this one.
    Bytes hugeHeaderBmp = wholeBmp;
    for (int i = 0; i < 4; ++i) hugeHeaderBmp[14 + i] = uint8_t(0x80000028u >> (8 * i));
    Bytes pixelsInHeaderBmp = wholeBmp;
    pixelsInHeaderBmp[10] = 40;
    const RefusedFile cases[] = {
        {"GIF picture of 65535 x 65535", "huge.gif", ImageFileType::GIF, gif(65535, 65535, {{65535, 65535, {}}})},
        {"GIF picture of 16384 x 1025", "wide.gif", ImageFileType::GIF, gif(16384, 1025, {{16384, 1025, {}}})},
        // The picture's own size is what gets allocated, whatever screen it is placed on.
        {"GIF picture of 16384 x 1025 on a 4 x 4 screen", "small-screen.gif", ImageFileType::GIF,
         gif(4, 4, {{16384, 1025, {}}})},
        {"GIF cut inside its pixels", "cut.gif", ImageFileType::GIF, cutTo(wholeGif, wholeGif.size() - 6)},
        {"GIF with half its rows", "half.gif", ImageFileType::GIF, gif(4, 4, {{4, 4, {0, 1, 0, 1, 1, 0, 1, 0}}})},
        {"BMP of 16000 x 16000 in 118 bytes", "huge.bmp", ImageFileType::BMP, hugeBmp},
        {"BMP with half its rows", "half.bmp", ImageFileType::BMP, cutTo(wholeBmp, 54 + wholeBmp.size() / 2)},
        {"BMP runs without their end", "runs.bmp", ImageFileType::BMP, bmpRuns(8, 2, {8, 1, 0, 0, 8, 1, 0, 0})},
        {"BMP runs of 16384 x 1024 that end at once", "ended.bmp", ImageFileType::BMP, bmpRuns(16384, 1024, {0, 1})},
        {"4-bit BMP runs of 16384 x 1024 that end at once", "ended4.bmp", ImageFileType::BMP,
         bmpRuns(16384, 1024, {0, 1}, true)},
        {"BMP runs that end after one of two rows", "onerow.bmp", ImageFileType::BMP, bmpRuns(8, 2, {8, 1, 0, 0, 0, 1})},
        {"BMP runs that end before the last row", "early.bmp", ImageFileType::BMP,
         bmpRuns(8, 3, {8, 1, 0, 0, 8, 1, 0, 1})},
        {"BMP declaring a 2 GiB info header", "header.bmp", ImageFileType::BMP, hugeHeaderBmp},
        {"BMP whose pixels start inside its header", "inside.bmp", ImageFileType::BMP, pixelsInHeaderBmp},
        {"TIFF of 65535 x 65535", "huge.tiff", ImageFileType::TIFF, tiff(65535, 65535, 16)},
        {"TIFF with half its strip", "half.tiff", ImageFileType::TIFF, tiff(100, 100, 5000)},
    };
    test::AllocationCeiling ceiling(kFileCeiling);
    if (!ceiling.active()) std::fprintf(stderr, "no allocator hooks in this build: results only\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Image> image;
        EXPECT_NO_THROW(image = ImageFileDecoder::decode(writePictureFile(c.name, c.bytes), c.type));
        EXPECT_FALSE(image);
    }
}

TEST(ImageFileDecoder, WholeFilesWithinTheLimitsDecode) {
    // Rows 0, 2, 1, 3 in the file: the interlaced order of four rows.
    const std::vector<uint8_t> interlacedChecker = {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0};
    const struct {
        const char* what;
        const char* name;
        ImageFileType type;
        Bytes bytes;
        int width, height;
        Pixel topLeft, secondInRow;
    } cases[] = {
        {"GIF", "whole.gif", ImageFileType::GIF, gif(4, 4, {{4, 4, kChecker}}), 4, 4, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {"interlaced GIF", "interlaced.gif", ImageFileType::GIF, gif(4, 4, {{4, 4, interlacedChecker, true}}), 4, 4,
         {0, 0, 0, 255}, {255, 255, 255, 255}},
        // Only the first picture is read; the ones after it are never decoded.
        {"GIF followed by large frames", "frames.gif", ImageFileType::GIF,
         gif(4, 4, {{4, 4, kChecker}, {4096, 4096, {}}, {4096, 4096, {}}}), 4, 4, {0, 0, 0, 255},
         {255, 255, 255, 255}},
        // The logical screen is only declared, never allocated: a small picture on a screen past
        // the limits decodes at its own size.
        {"GIF on a 65535 x 65535 screen", "huge-screen.gif", ImageFileType::GIF, gif(65535, 65535, {{4, 4, kChecker}}),
         4, 4, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {"BMP", "whole.bmp", ImageFileType::BMP, bmp24(100, 100), 100, 100, {50, 100, 200, 255}, {50, 100, 200, 255}},
        {"run-length BMP", "runs.bmp", ImageFileType::BMP, bmpRuns(8, 2, kWhiteRuns), 8, 2, {255, 255, 255, 255},
         {255, 255, 255, 255}},
        {"run-length BMP whose last row ends with the picture", "open.bmp", ImageFileType::BMP,
         bmpRuns(8, 2, kWhiteRunsLastRowOpen), 8, 2, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"run-length BMP that starts with a move down", "moved.bmp", ImageFileType::BMP,
         bmpRuns(8, 3, kWhiteRunsAfterAMoveDown), 8, 3, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"4-bit run-length BMP", "runs4.bmp", ImageFileType::BMP, bmpRuns(8, 2, kWhiteFourBitRuns, true), 8, 2,
         {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"TIFF", "whole.tiff", ImageFileType::TIFF, tiff(100, 100, 10000), 100, 100, {128, 128, 128, 255},
         {128, 128, 128, 255}},
    };
    test::AllocationCeiling ceiling(kFileCeiling);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = ImageFileDecoder::decode(writePictureFile(c.name, c.bytes), c.type);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_EQ(image->pixel(0, 0), c.topLeft);
        EXPECT_EQ(image->pixel(1, 0), c.secondInRow);
        EXPECT_EQ(image->pixel(0, 1), c.secondInRow);
    }
}

// A first frame on part of its screen decodes at the screen's size, the frame at its offset and
// the rest of the screen transparent; the frame's transparent colour is transparent. (A screen
// past the limits is never allocated: see "GIF on a 65535 x 65535 screen" above.)
TEST(ImageFileDecoder, AGifFrameStandsOnItsScreenWithItsTransparentColour) {
    const Pixel clear{0, 0, 0, 0}, black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const struct {
        const char* what;
        Bytes bytes;
        int width, height;
        std::vector<std::pair<std::pair<int, int>, Pixel>> pixels;
    } cases[] = {
        {"a 2 x 2 frame at (3, 1) on a 6 x 4 screen", gif(6, 4, {{2, 2, {0, 1, 1, 0}, false, 3, 1}}), 6, 4,
         {{{0, 0}, clear}, {{3, 1}, black}, {{4, 1}, white}, {{3, 2}, white}, {{4, 2}, black}, {{5, 3}, clear}}},
        {"white transparent", gif(4, 4, {{4, 4, kChecker, false, 0, 0, 1}}), 4, 4,
         {{{0, 0}, black}, {{1, 0}, clear}, {{0, 1}, clear}, {{1, 1}, black}}},
        {"a frame running off the screen", gif(3, 3, {{2, 2, {1, 1, 1, 1}, false, 2, 2}}), 3, 3,
         {{{2, 2}, white}, {{1, 1}, clear}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = ImageFileDecoder::decodeData(c.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        for (const auto& [at, expected] : c.pixels)
            EXPECT_EQ(image->pixel(at.first, at.second), expected) << at.first << "," << at.second;
    }
}
