// Signature conversion: the BMP header, the three one-bit row variants, the light/dark
// threshold, and the round trip through JBIG compression and back to a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapImage.h"
#include "signature/JBIG/JBIGUtil.h"
#include "support/SignatureImages.h"

using namespace pos;
using namespace pos::test;
using platform::Bytes;

namespace {

// Bytes before the first row in a one-bit BMP: 14 of file header, 40 of info header and 8 for the
// two palette entries.
constexpr size_t kHeader = 62;

// Counts rows in stored order, which is not the order they are shown in for each variant. The row
// must lie within the file, since the iterators are not checked.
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
            // The sum stays a double here, while the reading below cuts it to an integer first.
            // Both give the same answer, because a value cut to a whole number reaches 96 exactly
            // when the value itself does.
            ink.push_back(0.3 * p.r + 0.59 * p.g + 0.11 * p.b < 96);
        }
    return ink;
}

// The rows as the bitmap route reads them: the picture drawn into an ARGB bitmap of its
// pixel size, each pixel of the first width x height points taken back to colour
// components in doubles and its grey compared with 96.
Bytes rowsReadPixelByPixel(const platform::Image& image) {
    // size() is in points, not pixels: the 256 x 256 picture at scale 2 gives 128 x 128 here.
    const long width = long(image.size().width), height = long(image.size().height);
    // Rows are filled up to whole 32-bit words: a width of 77 gives 108 / 32 = 3 words, so 12
    // bytes, and a width of 200 gives 28 bytes.
    const long rowBytes = (width + 31) / 32 * 4;
    auto bitmap = BitmapImage::bitmapImageWithImage(image);
    Bytes rows(size_t(rowBytes * height), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < rowBytes * 8; ++x) {
            // The loop runs over the padding too. Positions at or past the width keep this value
            // and become 1 bits; a width of 77 leaves 19 of them in its 96 bits.
            bool light = true;
            if (x < width) {
                const BitmapPixel p = bitmap->getPixelAtPoint({x, y});
                // Multiplies by alpha again to get the component as it shows over black, cut to an
                // integer. Alpha 0 must be caught first, because its components are NaN and
                // converting NaN to int is undefined.
                auto shown = [&](double c) { return p.alpha == 0 ? 0 : int(c * 255 * p.alpha); };
                light = int(0.3 * shown(p.red) + 0.59 * shown(p.green) + 0.11 * shown(p.blue)) >= 96;
            }
            // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80, x = 7 sets 0x01
            // and x = 8 starts the next byte.
            if (light) rows[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    return rows;
}

// Every colour, every alpha and the half-covered pixels a drawn edge leaves.
std::shared_ptr<platform::Image> everyAlphaImage() {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &rgba[size_t(y * 256 + x) * 4];
            // Red follows x and green follows y, so each pair of the two appears once. Blue and
            // alpha wrap at 256, and since x takes 256 values in a row, each row runs through all
            // the alphas: x = 255, y = 1 gives 258, stored as 2.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x * 7 + y * 13);
            p[3] = uint8_t(x + y * 3);
        }
    return platform::Image::fromPixels(256, 256, rgba);
}

// A palette drawing: strokes of several colours and alphas on a transparent 460 x 160.
std::shared_ptr<platform::Image> paletteDrawing() {
    auto context = platform::GraphicsContext::makeImageContext(platform::Size{460, 160}, false, 1);
    const platform::Color inks[] = {{0, 0, 0, 1}, {0.2, 0.3, 0.9, 0.7}, {0.5, 0.45, 0.4, 0.5}, {1, 1, 1, 0.9}};
    for (int stroke = 0; stroke < 4; ++stroke) {
        context->setStrokeColor(inks[stroke]);
        // The widths run from 1.5 to 4.5. Together with the slanted curves they leave partly
        // covered pixels along the edges, where the threshold is hardest to match.
        context->setLineWidth(1.5 + stroke);
        // Strokes after the first start further right, at 17, 24 and 31, and their first line runs
        // back to x = 10. The waves swing at most 50 around y = 80 and so stay inside the height
        // of 160.
        context->moveTo({10.0 + stroke * 7, 80});
        for (int x = 10; x < 450; x += 3)
            context->addLineTo({double(x), 80 + (50 - stroke * 9) * std::sin(x / (13.0 + stroke))});
        context->strokePath();
    }
    return context->makeImage();
}

}  // namespace

// The rows are read straight from the picture's pixels with integer arithmetic; every bit is
// the one the pixel-by-pixel reading through a bitmap gives.
TEST(JBIGUtil, RowsAreTheBitsOfThePixelByPixelReading) {
    const auto everyAlpha = everyAlphaImage();
    const auto part = everyAlpha->cropped(platform::Rect(0, 0, 200, 90));
    // A quarter turn given as an orientation, so the size reads 90 x 200 while the part was cut as
    // 200 x 90. Code that mixes up the stored and the shown sides fails on this picture.
    const auto turned = part->withOrientation(platform::ImageOrientation::Left);
    const struct {
        const char* name;
        std::shared_ptr<platform::Image> image;
        std::shared_ptr<platform::Image> shown;  // the picture as it shows, when it is turned
    } pictures[] = {
        {"drawn signature", signatureImage(), nullptr},
        {"every alpha", everyAlpha, nullptr},
        {"palette drawing scaled as a sale does", JBIGUtil::imageWithImage(paletteDrawing(), {256, 80}), nullptr},
        {"palette drawing unscaled", paletteDrawing(), nullptr},
        {"two pixels per point", everyAlpha->withScale(2), nullptr},
        {"odd width", everyAlpha->cropped(platform::Rect(3, 5, 77, 9)), nullptr},
        {"with cap insets", part->resizable({10, 20, 10, 20}), nullptr},
        // Read as it shows (it was read through a bitmap of the wrong shape, outside its bounds).
        {"turned a quarter", turned, JBIGUtil::imageWithImage(turned, turned->size())},
    };
    for (const auto& picture : pictures) {
        ASSERT_TRUE(picture.image) << picture.name;
        const auto bmp = JBIGUtil::saveJBIGCompressBMPFormat(picture.image);
        ASSERT_TRUE(bmp) << picture.name;
        const platform::Image& shown = picture.shown ? *picture.shown : *picture.image;
        // Compares from byte 62 on, so the header plays no part here. The plain variant stores the
        // top row first, the same order in which the reference reading builds its rows.
        EXPECT_EQ(Bytes(bmp->begin() + kHeader, bmp->end()), rowsReadPixelByPixel(shown)) << picture.name;
    }
    EXPECT_EQ(turned->size(), (platform::Size{90, 200}));
}

TEST(JBIGUtil, WhiteSignatureGivesTheDocumentedHeader) {
    auto header = JBIGUtil::createBMPHeader(whiteImage(256, 80));
    ASSERT_TRUE(header);
    platform::ByteWriter expected;
    for (uint8_t b : {'B', 'M'}) expected.u8(b);
    // The file size is 62 + 2560 = 2622. After it come the reserved field, the offset of the rows,
    // the size of the info header, and the width and height.
    for (uint32_t v : {2622u, 0u, 62u, 40u, 256u, 80u}) expected.u32le(v);
    expected.u16le(1);
    expected.u16le(1);
    // 2560 is 80 rows of 32 bytes. The last two values are the palette, entry 0 black and entry 1
    // white, which is why a light pixel is a 1 bit.
    for (uint32_t v : {0u, 2560u, 2834u, 2834u, 0u, 0u, 0u, 0x00FFFFFFu}) expected.u32le(v);
    EXPECT_EQ(*header, expected.bytes());
}

TEST(JBIGUtil, WhiteSignatureRowsInTheThreeVariants) {
    // 256 pixels fill 32 bytes exactly, so no padding bits mix with the picture and a single byte
    // value describes the whole body of each variant.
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
    // Bytes 18 and 19 are the low end of the little-endian width. The header declares the padded
    // width of 256, not 250, so the padding turns into real pixels for a reader and has to be
    // light to stay unseen.
    EXPECT_EQ((*plain)[18], 0x00);  // width 256 = 0x100
    EXPECT_EQ((*plain)[19], 0x01);
    ASSERT_EQ(plain->size(), kHeader + 2 * 32);
    for (size_t row = 0; row < 2; ++row) {
        // 250 pixels are 31 full bytes and 2 bits, so byte 30 is wholly dark and byte 31 is mixed.
        // The colour reversal flips the padding with the rest, turning 0x3F into 0xC0.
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
    // 0x7F is a cleared highest bit, one dark pixel at the left end of the row. The
    // colour-reversed form has just that bit set, 0x80.
    EXPECT_EQ(plain[kHeader], 0x7F);
    EXPECT_EQ(plain[kHeader + 32], 0xFF);
    EXPECT_EQ(colour[kHeader], 0x80);
    // The vertical variant stores the bottom row first, so the top row of the picture is stored
    // row 79 of 80.
    EXPECT_EQ(vertical[kHeader + 79 * 32], 0x7F);
    EXPECT_EQ(vertical[kHeader], 0xFF);
}

TEST(JBIGUtil, GreyValuesAroundTheThreshold) {
    // The weighted grey is cut to a whole number and is light from 96 on: pure red gives 0.3 * 255
    // = 76.5, so 76. Transparency darkens, because colour counts multiplied by alpha: white at
    // alpha 85 counts as 85, and at alpha 0 as 0.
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
        // Eight pixels fill the first byte of the row, so it reads 0xFF or 0x00 with no padding
        // bits in it.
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
    // The decompressors take an optional, so the result of a compression can be passed straight
    // on; an empty one must give an empty result.
    EXPECT_FALSE(JBIGUtil::JBIGDecompress(std::nullopt));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressAsBMPFormat(std::nullopt));
    // Bytes that are no JBIG data must end in an empty result too, the same answer as for no data.
    const Bytes garbage(64, 0x5A);
    EXPECT_FALSE(JBIGUtil::JBIGDecompress(garbage));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressColorReverse(garbage));
    EXPECT_FALSE(JBIGUtil::JBIGDecompressColorReverseAsBMPFormat(garbage));
    EXPECT_FALSE(JBIGUtil::imageWithImage(nullptr, {256, 80}));
}

TEST(JBIGUtil, CompressedSignatureDecodesToTheSamePictureEitherWay) {
    auto signature = signatureImage();
    const auto ink = inkOf(*signature);
    // Guards the comparisons below: with a blank drawing, a conversion that lost the ink would
    // still match.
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
    // The reversed form compresses flipped bits, so the data differs. Its own decompression has to
    // undo the flip, and the ink then matches the plain route.
    EXPECT_NE(*reversedJbig, *plainJbig);
    auto reversedPicture = JBIGUtil::JBIGDecompressColorReverse(reversedJbig);
    ASSERT_TRUE(reversedPicture);
    EXPECT_EQ(inkOf(*reversedPicture), ink);
}

// The sale asks for both compressions at once; they must be exactly the ones made apart.
TEST(JBIGUtil, BothCompressionsFromOneReadingMatchTheSeparateOnes) {
    auto signature = signatureImage();
    // Compared byte for byte with the separate calls, so the shared reading must not let one
    // variant's reversal leak into the other.
    const auto [vertical, colour] = JBIGUtil::JBIGCompressVerticalAndColorReverse(signature);
    ASSERT_TRUE(vertical && colour);
    EXPECT_EQ(*vertical, *JBIGUtil::JBIGCompressVerticalReverse(signature));
    EXPECT_EQ(*colour, *JBIGUtil::JBIGCompressColorReverse(signature));
    // A null picture must leave both members of the pair empty, so a caller can test either one.
    const auto [noVertical, noColour] = JBIGUtil::JBIGCompressVerticalAndColorReverse(nullptr);
    EXPECT_FALSE(noVertical);
    EXPECT_FALSE(noColour);
}

TEST(JBIGUtil, VerticallyReversedRowsAreAWellFormedUprightBMP) {
    auto signature = signatureImage();
    auto bmp = JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(signature);
    auto jbig = JBIGUtil::JBIGCompressVerticalReverse(signature);
    ASSERT_TRUE(bmp && jbig);
    // Bytes 4 to 11 of the JBIG header are the width and height, big-endian: 0, 0, 1, 0 is 256 and
    // the last byte is 80.
    EXPECT_EQ(Bytes(jbig->begin() + 4, jbig->begin() + 12), (Bytes{0, 0, 1, 0, 0, 0, 0, 80}));
    // A BMP with a positive height is read from the bottom row up. The vertical variant is stored
    // in that order, so an ordinary reader shows it upright.
    auto picture = platform::BMPImageReader::imageWithData(*bmp);
    ASSERT_TRUE(picture);
    EXPECT_EQ(inkOf(*picture), inkOf(*signature));
}

TEST(JBIGUtil, PaletteImageIsScaledToTheSignatureSize) {
    auto wide = whiteImage(460, 160, {{459, 159, kBlack}});
    // The target is met exactly even though the proportions differ, 460 / 160 = 2.875 against 256
    // / 80 = 3.2, so the picture is stretched a little and not given bands.
    auto scaled = JBIGUtil::imageWithImage(wide, {256, 80});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 256);
    EXPECT_EQ(scaled->pixelHeight(), 80);
    // At scale 1 points and pixels agree. The row functions go by the size in points, so another
    // scale would give rows of a different width.
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->pixel(0, 0), kWhite);
}
