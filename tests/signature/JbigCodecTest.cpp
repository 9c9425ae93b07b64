// The JBIG layer: its return codes for each refusal, the limits of its buffers, and the
// BMP it builds from a decoded image.
#include <gtest/gtest.h>
// JBIG-KIT's header declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include <cstring>

#include "platform/foundation/ByteCursor.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/BmpFile.h"
#include "signature/JBIG/JbigCodec.h"
#include "signature/JBIG/PbmFile.h"
#include "support/JbigFixtures.h"

using namespace pos;
using namespace pos::test;
using platform::Bytes;

namespace {

// Reads a BMP field, whose bytes are stored lowest first. Each byte is widened before the shift,
// so that a high top byte does not run into the sign bit of an int. Four bytes must exist from the
// offset on.
uint32_t le32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Reads a JBIG header field, which is stored highest byte first, the opposite of the BMP fields.
uint32_t be32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

struct CompressionCase {
    const char* name;
    Bytes input;
    int code;
};

}  // namespace

TEST(JbigCompression, RefusedInputsGiveTheirCodes) {
    const Bytes rows(32 * 4, 0);
    // Each input is meant to fail for one reason. The 10000 x 1 PBM has its full 1250 bytes, so
    // the fifth digit is what is refused; 256 x 5 needs 160 bytes and gets 128. The plane of 1024
    // x 1281 needs 163968 bytes but brings none, so the size limit has to be checked before the
    // missing rows to give the code for too large.
    const CompressionCase cases[] = {
        {"neither PBM nor BMP", Bytes{'X', 'Y', 1, 2, 3}, kJbigCompressBadInput},
        {"PBM of width 0", pbmFile("0", "4", rows), kJbigCompressBadInput},
        {"PBM width of five digits", pbmFile("10000", "1", Bytes(1250)), kJbigCompressBadInput},
        {"PBM rows shorter than the size", pbmFile("256", "4", Bytes(64)), kJbigCompressBadInput},
        {"BMP header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0}, kJbigCompressBadInput},
        {"BMP of width 0", bmpFile(0, 4, rows), kJbigCompressBadInput},
        {"BMP of height 0", bmpFile(256, 0, rows), kJbigCompressBadInput},
        {"BMP pixel offset past the end", bmpFile(256, 4, rows, 1000), kJbigCompressBadInput},
        {"BMP rows shorter than the size", bmpFile(256, 5, rows), kJbigCompressBadInput},
        {"BMP plane one row over the buffer", bmpFile(1024, 1281, {}), kJbigCompressTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(compress(c.input).code, c.code) << c.name;
}

TEST(JbigCompression, NullArgumentsAreRefused) {
    const Bytes input = pbmFile("8", "1", {0xAA});
    unsigned char* out = nullptr;
    int length = 0;
    EXPECT_EQ(iJbig_Compression(nullptr, 0, &out, &length), kJbigCompressNullArgument);
    EXPECT_EQ(iJbig_Compression(input.data(), input.size(), nullptr, &length), kJbigCompressNullArgument);
    EXPECT_EQ(iJbig_Compression(input.data(), input.size(), &out, nullptr), kJbigCompressNullArgument);
    EXPECT_EQ(iJbig_Decompression(input.data(), int(input.size()), &out, nullptr), kJbigDecompressNullArgument);
    EXPECT_EQ(iJbig_Decompression_Reverse(nullptr, 0, &out, &length), kJbigDecompressNullArgument);
    // A refused call must leave the output pointer alone, so the caller has nothing to release
    // after an error.
    EXPECT_EQ(out, nullptr);
}

TEST(JbigCompression, PlaneOfExactlyTheBufferSizeIsAccepted) {
    // 1024 pixels are 128 bytes, and 128 * 1280 = 163840 is the largest plane taken; one more row
    // is refused in the cases above.
    auto result = compress(bmpFile(1024, 1280, Bytes(163840, 0)));
    ASSERT_EQ(result.code, kJbigCompressOk);
    EXPECT_EQ(be32(result.out, 4), 1024u);
    EXPECT_EQ(be32(result.out, 8), 1280u);
}

TEST(JbigCompression, BothInputFormsGiveTheSameEntityAndItDecodesToTheRows) {
    const Bytes plane = patternPlane(256, 80);
    auto fromBmp = compress(bmpFile(256, 80, plane));
    auto fromPbm = compress(pbmFile("256", "80", plane));
    ASSERT_EQ(fromBmp.code, kJbigCompressOk);
    // The same plane gives the same data from either form, so the bits are taken as they stand,
    // although a 1 is black in PBM and white in the BMP palette used here.
    EXPECT_EQ(fromBmp.out, fromPbm.out);
    // Byte 19 is the last of the 20-byte JBIG header. The options and the stripe height are part
    // of the data, so changing either changes the output for the same picture.
    EXPECT_EQ(fromBmp.out[19], JBG_TPDON | JBG_TPBON | JBG_DPON);  // options
    EXPECT_EQ(be32(fromBmp.out, 12), 7u);                           // lines per stripe

    auto bmp = decompress(fromBmp.out);
    ASSERT_EQ(bmp.code, kJbigDecompressOk);
    ASSERT_EQ(bmp.out.size(), 2622u);
    EXPECT_EQ(le32(bmp.out, 2), 2622u);
    EXPECT_EQ(le32(bmp.out, 18), 256u);
    EXPECT_EQ(le32(bmp.out, 22), 80u);
    EXPECT_EQ(le32(bmp.out, 54), 0x00000000u);  // black, then white: a 1 bit is white
    EXPECT_EQ(le32(bmp.out, 58), 0x00FFFFFFu);
    // Stored bottom-up: the first decoded row is the last stored one.
    EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + 32, bmp.out.begin() + 62 + 79 * 32));
    EXPECT_TRUE(std::equal(plane.end() - 32, plane.end(), bmp.out.begin() + 62));

    // The reverse decompression swaps the two palette entries and leaves the rows as they are, so
    // the colours flip without a pixel byte being touched.
    auto reversed = decompress(fromBmp.out, true);
    ASSERT_EQ(reversed.code, kJbigDecompressOk);
    EXPECT_EQ(le32(reversed.out, 54), 0x00FFFFFFu);
    EXPECT_EQ(le32(reversed.out, 58), 0x00000000u);
    EXPECT_TRUE(std::equal(bmp.out.begin() + 62, bmp.out.end(), reversed.out.begin() + 62));
}

TEST(JbigDecompression, PadBytesBetweenTheRowAndTheStrideAreZero) {
    // Rows full of 1 bits make the padding stand out: the three bytes up to the stride must be
    // written as 0, not carried over from pixel data.
    const Bytes plane(5 * 3, 0xFF);  // 40 pixels: 5 bytes per row, stride 8
    auto bmp = decompress(encodeDirectly(40, 3, plane));
    ASSERT_EQ(bmp.code, kJbigDecompressOk);
    ASSERT_EQ(bmp.out.size(), 62u + 3 * 8);
    for (int row = 0; row < 3; ++row) {
        const auto start = bmp.out.begin() + 62 + row * 8;
        EXPECT_EQ(Bytes(start, start + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0})) << row;
    }
}

TEST(JbigDecompression, RefusedEntitiesGiveFailure) {
    const Bytes good = encodeDirectly(256, 80, patternPlane(256, 80));
    Bytes zeroWidth = good, zeroHeight = good, twoPlanes = good;
    // The header fields are overwritten in place: width at bytes 4 to 7, height at 8 to 11 and the
    // number of bit planes at byte 2. The compressed part stays good, so the refusal must come
    // from the header.
    std::memset(&zeroWidth[4], 0, 4);
    std::memset(&zeroHeight[8], 0, 4);
    twoPlanes[2] = 2;
    Bytes huge = good;  // 65536 x 65536 would ask the decoder for half a gigabyte
    // The bytes 0, 1, 0, 0 are 65536 in big-endian order. At one bit per pixel that square needs
    // 512 MiB, so the size has to be refused before the decoder reserves memory.
    huge[4] = huge[8] = 0x00, huge[5] = huge[9] = 0x01, huge[6] = huge[10] = 0, huge[7] = huge[11] = 0;
    const struct {
        const char* name;
        Bytes bie;
    } cases[] = {
        {"one byte", Bytes{0}},
        {"header only", Bytes(good.begin(), good.begin() + 20)},
        {"cut short", Bytes(good.begin(), good.end() - 20)},
        {"width 12", encodeDirectly(12, 4, Bytes(8, 0x0F))},
        {"width 0", zeroWidth},
        {"height 0", zeroHeight},
        {"two bit planes", twoPlanes},
        {"half a gigabyte asked for", huge},
        {"not a JBIG header", Bytes(40, 0xFF)},
    };
    for (const auto& c : cases) EXPECT_EQ(decompress(c.bie).code, kJbigDecompressFailed) << c.name;
    unsigned char* out = nullptr;
    int length = 0;
    // A length of 0 or below with a valid pointer counts as failed data, not as a null argument.
    EXPECT_EQ(iJbig_Decompression(good.data(), 0, &out, &length), kJbigDecompressFailed);
    EXPECT_EQ(iJbig_Decompression(good.data(), -1, &out, &length), kJbigDecompressFailed);
}

// Success means a BMP its reader takes: the tallest picture is the reader's, not what would
// still fit the output buffer.
TEST(JbigDecompression, SuccessOnlyWithABmpItsReaderAccepts) {
    const uint32_t tallest = platform::BMPImageReader::kMaxSide;
    // 32 pixels are 4 bytes, already a whole stride, so the file is 62 bytes plus 4 for each row
    // with no padding.
    auto fits = decompress(encodeDirectly(32, tallest, Bytes(4 * tallest, 0)));
    ASSERT_EQ(fits.code, kJbigDecompressOk);
    EXPECT_EQ(fits.out.size(), 62u + 4 * tallest);
    EXPECT_TRUE(platform::BMPImageReader::imageWithData(fits.out));
    // 40944 rows would make a file of 163838 bytes and 40945 rows one of 163842, on either side of
    // 163840. Both are refused, since the reader's limit on the side is reached first.
    for (const uint32_t rows : {tallest + 1, uint32_t(40944)}) {
        const Bytes bie = encodeDirectly(32, rows, Bytes(4 * size_t(rows), 0));
        EXPECT_EQ(decompress(bie).code, kJbigDecompressFailed) << rows;
    }
    EXPECT_EQ(decompress(encodeDirectly(32, 40945, Bytes(4 * 40945, 0))).code, kJbigDecompressFailed);
}

TEST(JbigDecompression, TwoDecompressionsInARowBothSucceed) {
    const Bytes bie = encodeDirectly(64, 2, patternPlane(64, 2));
    auto first = decompress(bie);
    // The second call must start afresh: anything left over from the first would show as a failure
    // or as different bytes.
    auto second = decompress(bie);
    ASSERT_EQ(first.code, kJbigDecompressOk);
    EXPECT_EQ(first.out, second.out);
}

TEST(BmpFile, WriterRefusesPartialBytesAndBuildsBottomUpRows) {
    unsigned char* out = nullptr;
    int length = 0;
    // 12 one-bit pixels end in the middle of a byte, and the writer takes whole bytes per row. In
    // the next call the rows alone are 1024 * 1024 bytes, so the header takes the file past the
    // limit.
    EXPECT_EQ(iBmp_Write(12, 4, 1, nullptr, &out, &length), kBmpRefused);
    EXPECT_EQ(iBmp_Write(8192, 1024, 1, Bytes(1024 * 1024).data(), &out, &length), kBmpRefused);  // over 1 MiB

    const Bytes rows{0x01, 0x02, 0x03, 0x04};  // 16 pixels at 16 bits: two rows of two bytes
    ASSERT_EQ(iBmp_Write(1, 2, 16, rows.data(), &out, &length), kBmpOk);
    // The writer hands over a buffer that the caller gives back through iBmp_Release, so the bytes
    // are copied out before that.
    Bytes bmp(out, out + length);
    iBmp_Release(out);
    ASSERT_EQ(bmp.size(), 70u + 2 * 4);
    // At 16 bits the rows start at 70 and not 62: after the 54 header bytes come 16 more, which
    // begin with the masks for 5 bits of red, 6 of green and 5 of blue.
    EXPECT_EQ(le32(bmp, 10), 70u);
    EXPECT_EQ(le32(bmp, 30), 3u);  // bit fields
    EXPECT_EQ(le32(bmp, 54), 0xF800u);
    EXPECT_EQ(le32(bmp, 58), 0x07E0u);
    EXPECT_EQ(le32(bmp, 62), 0x001Fu);
    // The second row is stored first, and each row of two bytes is filled with two zeros to the
    // stride of 4.
    EXPECT_EQ(Bytes(bmp.begin() + 70, bmp.end()), (Bytes{0x03, 0x04, 0, 0, 0x01, 0x02, 0, 0}));
}

TEST(PbmFile, SizesEndAtASpaceOrALineFeed) {
    unsigned char magic[10] = {};
    unsigned long width = 0, height = 0;
    const unsigned char* rows = nullptr;
    const Bytes spaced = pbmFile("16", "3", Bytes(6, 0x55));
    ASSERT_EQ(iPbm_ParseHeader(spaced.data(), spaced.size(), magic, &width, &height, &rows), kPbmOk);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 3u);
    // The rows pointer points into the input, just past the 8 header bytes, so the input must
    // outlive its use.
    EXPECT_EQ(rows, spaced.data() + 8);
    const std::string lines = "P4 16\n3\n";
    const Bytes lineFed(lines.begin(), lines.end());
    ASSERT_EQ(iPbm_ParseHeader(lineFed.data(), lineFed.size(), magic, &width, &height, &rows), kPbmOk);
    EXPECT_EQ(width, 16u);
    // A height without digits reads as 0 and gets the code for a zero size.
    const Bytes zero = pbmFile("16", "x", {});
    EXPECT_EQ(iPbm_ParseHeader(zero.data(), zero.size(), magic, &width, &height, &rows), kPbmZeroSize);
}
