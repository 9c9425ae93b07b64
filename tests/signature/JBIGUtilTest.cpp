// Signature conversion: the BMP header, the three one-bit row variants, the light/dark
// threshold, and the round trip through JBIG compression and back to a picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JBIGUtil.h"
#include "support/SignatureImages.h"

using namespace pos;
using namespace pos::test;
using platform::Bytes;

namespace {

constexpr size_t kHeader = 62;

Bytes rowOf(const Bytes& bmp, size_t row, size_t rowBytes) {
    auto start = bmp.begin() + kHeader + row * rowBytes;
    return Bytes(start, start + rowBytes);
}

// Dark or light per pixel, as the conversion decides it.
std::vector<bool> inkOf(const platform::Image& image) {
    std::vector<bool> ink;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            auto p = image.pixel(x, y);
            ink.push_back(0.3 * p.r + 0.59 * p.g + 0.11 * p.b < 96);
        }
    return ink;
}

}  // namespace

TEST(JBIGUtil, WhiteSignatureGivesTheDocumentedHeader) {
    auto header = JBIGUtil::createBMPHeader(whiteImage(256, 80));
    ASSERT_TRUE(header);
    platform::ByteWriter expected;
    for (uint8_t b : {'B', 'M'}) expected.u8(b);
    for (uint32_t v : {2622u, 0u, 62u, 40u, 256u, 80u}) expected.u32le(v);
    expected.u16le(1);
    expected.u16le(1);
    for (uint32_t v : {0u, 2560u, 2834u, 2834u, 0u, 0u, 0u, 0x00FFFFFFu}) expected.u32le(v);
    EXPECT_EQ(*header, expected.bytes());
}

TEST(JBIGUtil, WhiteSignatureRowsInTheThreeVariants) {
    auto image = whiteImage(256, 80);
    const struct {
        const char* name;
        std::optional<Bytes> bmp;
        uint8_t every;
    } variants[] = {
        {"plain", JBIGUtil::saveJBIGCompressBMPFormat(image), 0xFF},
        {"vertically reversed", JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(image), 0xFF},
        {"colour-reversed", JBIGUtil::saveJBIGCompressBMPFormatColorReverse(image), 0x00},
        {"saved as BMP", JBIGUtil::saveAsBMPFormat(image), 0xFF},
    };
    for (const auto& v : variants) {
        ASSERT_TRUE(v.bmp) << v.name;
        ASSERT_EQ(v.bmp->size(), 2622u) << v.name;
        EXPECT_EQ(Bytes(v.bmp->begin() + kHeader, v.bmp->end()), Bytes(2560, v.every)) << v.name;
    }
}

TEST(JBIGUtil, NarrowImageRowsEndInPadBitsThatReadAsLight) {
    auto black = filledImage(250, 2, kBlack);
    auto plain = JBIGUtil::saveJBIGCompressBMPFormat(black);
    auto reversed = JBIGUtil::saveJBIGCompressBMPFormatColorReverse(black);
    ASSERT_TRUE(plain && reversed);
    EXPECT_EQ((*plain)[18], 0x00);  // width 256 = 0x100
    EXPECT_EQ((*plain)[19], 0x01);
    ASSERT_EQ(plain->size(), kHeader + 2 * 32);
    for (size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(rowOf(*plain, row, 32)[30], 0x00);
        EXPECT_EQ(rowOf(*plain, row, 32)[31], 0x3F);  // 2 dark pixels, then 6 pad bits 1
        EXPECT_EQ(rowOf(*reversed, row, 32)[31], 0xC0);
    }
}

TEST(JBIGUtil, BlackTopLeftPixelLandsInEachVariantsFirstOrLastRow) {
    auto image = whiteImage(256, 80, {{0, 0, kBlack}});
    auto plain = *JBIGUtil::saveJBIGCompressBMPFormat(image);
    auto vertical = *JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(image);
    auto colour = *JBIGUtil::saveJBIGCompressBMPFormatColorReverse(image);
    EXPECT_EQ(plain[kHeader], 0x7F);
    EXPECT_EQ(plain[kHeader + 32], 0xFF);
    EXPECT_EQ(colour[kHeader], 0x80);
    EXPECT_EQ(vertical[kHeader + 79 * 32], 0x7F);
    EXPECT_EQ(vertical[kHeader], 0xFF);
}

TEST(JBIGUtil, GreyValuesAroundTheThreshold) {
    const struct {
        const char* name;
        platform::Pixel colour;
        bool light;
    } cases[] = {
        {"grey 95", {95, 95, 95, 255}, false},
        {"grey 96", {96, 96, 96, 255}, true},
        {"pure red, grey 76", {255, 0, 0, 255}, false},
        {"pure green, grey 150", {0, 255, 0, 255}, true},
        {"pure blue, grey 28", {0, 0, 255, 255}, false},
        {"fully transparent", {255, 255, 255, 0}, false},
        {"half-transparent white, grey 127", {255, 255, 255, 128}, true},
        {"third-transparent white, grey 85", {255, 255, 255, 85}, false},
    };
    for (const auto& c : cases) {
        auto rows = JBIGUtil::saveJBIGCompressBMPFormat(filledImage(8, 1, c.colour));
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ((*rows)[kHeader], c.light ? 0xFF : 0x00) << c.name;
    }
}

TEST(JBIGUtil, NullImageOrDataGivesNull) {
    EXPECT_FALSE(JBIGUtil::createBMPHeader(nullptr));
    EXPECT_FALSE(JBIGUtil::saveJBIGCompressBMPFormat(nullptr));
    EXPECT_FALSE(JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(nullptr));
    EXPECT_FALSE(JBIGUtil::saveJBIGCompressBMPFormatColorReverse(nullptr));
    EXPECT_FALSE(JBIGUtil::JBIGCompress(nullptr));
    EXPECT_FALSE(JBIGUtil::JBIGCompressColorReverse(nullptr));
    EXPECT_FALSE(JBIGUtil::JBIGCompressVerticalReverse(nullptr));
    EXPECT_FALSE(JBIGUtil::JBIGDecompress(std::nullopt));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressAsBMPFormat(std::nullopt));
    const Bytes garbage(64, 0x5A);
    EXPECT_FALSE(JBIGUtil::JBIGDecompress(garbage));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressColorReverse(garbage));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressColorReverseAsBMPFormat(garbage));
    EXPECT_FALSE(JBIGUtil::imageWithImage(nullptr, {256, 80}));
}

TEST(JBIGUtil, CompressedSignatureDecodesToTheSamePictureEitherWay) {
    auto signature = signatureImage();
    const auto ink = inkOf(*signature);
    ASSERT_GT(std::count(ink.begin(), ink.end(), true), 500);

    auto plainJbig = JBIGUtil::JBIGCompress(signature);
    ASSERT_TRUE(plainJbig);
    EXPECT_LT(plainJbig->size(), 2560u);
    auto bmp = JBIGUtil::JBIGDecompressAsBMPFormat(plainJbig);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), 2622u);
    auto plainPicture = JBIGUtil::JBIGDecompress(plainJbig);
    ASSERT_TRUE(plainPicture);
    EXPECT_EQ(inkOf(*plainPicture), ink);

    auto reversedJbig = JBIGUtil::JBIGCompressColorReverse(signature);
    ASSERT_TRUE(reversedJbig);
    EXPECT_NE(*reversedJbig, *plainJbig);
    auto reversedPicture = JBIGUtil::JBIGDecompressColorReverse(reversedJbig);
    ASSERT_TRUE(reversedPicture);
    EXPECT_EQ(inkOf(*reversedPicture), ink);
}

// The sale asks for both compressions at once; they must be exactly the ones made apart.
TEST(JBIGUtil, BothCompressionsFromOneReadingMatchTheSeparateOnes) {
    auto signature = signatureImage();
    const auto [vertical, colour] = JBIGUtil::JBIGCompressVerticalAndColorReverse(signature);
    ASSERT_TRUE(vertical && colour);
    EXPECT_EQ(*vertical, *JBIGUtil::JBIGCompressVerticalReverse(signature));
    EXPECT_EQ(*colour, *JBIGUtil::JBIGCompressColorReverse(signature));
    const auto [noVertical, noColour] = JBIGUtil::JBIGCompressVerticalAndColorReverse(nullptr);
    EXPECT_FALSE(noVertical);
    EXPECT_FALSE(noColour);
}

TEST(JBIGUtil, VerticallyReversedRowsAreAWellFormedUprightBMP) {
    auto signature = signatureImage();
    auto bmp = JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(signature);
    auto jbig = JBIGUtil::JBIGCompressVerticalReverse(signature);
    ASSERT_TRUE(bmp && jbig);
    EXPECT_EQ(Bytes(jbig->begin() + 4, jbig->begin() + 12), (Bytes{0, 0, 1, 0, 0, 0, 0, 80}));
    auto picture = platform::BMPImageReader::imageWithData(*bmp);
    ASSERT_TRUE(picture);
    EXPECT_EQ(inkOf(*picture), inkOf(*signature));
}

TEST(JBIGUtil, PaletteImageIsScaledToTheSignatureSize) {
    auto wide = whiteImage(460, 160, {{459, 159, kBlack}});
    auto scaled = JBIGUtil::imageWithImage(wide, {256, 80});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 256);
    EXPECT_EQ(scaled->pixelHeight(), 80);
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->pixel(0, 0), kWhite);
}
