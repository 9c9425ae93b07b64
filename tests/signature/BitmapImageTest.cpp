// Bitmap access: memory layout, component reads and writes, the image cache, the whole-
// bitmap edits and the manipulators, checked by pixels at chosen points.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"
#include "signature/JBIG/BitmapImage/BitmapImage.h"
#include "signature/JBIG/BitmapImage/ImageBitmapCategory.h"
#include "support/SignatureImages.h"

using namespace pos;
using pos::test::kBlack;
using pos::test::kWhite;
using pos::test::whiteImage;

namespace {

constexpr platform::Pixel kRed{255, 0, 0, 255};
constexpr platform::Pixel kBlue{0, 0, 255, 255};

// Gives the stored bytes in the order red, green, blue, alpha, with the colour still
// premultiplied: half-transparent red comes back as 128, 0, 0, 128.
std::array<uint8_t, 4> raw(const BitmapRep& bitmap, int64_t x, int64_t y) {
    std::array<uint8_t, 4> rgba{};
    bitmap.getRawPixel(rgba.data(), {x, y});
    return rgba;
}

// Compares stored bytes with the colour directly. That holds because alpha must be 255, where
// premultiplied and plain components are equal; colour.a itself is not looked at.
bool isOpaque(const BitmapImage& bitmap, int64_t x, int64_t y, platform::Pixel colour) {
    auto p = raw(bitmap, x, y);
    return p[0] == colour.r && p[1] == colour.g && p[2] == colour.b && p[3] == 255;
}

bool isTransparent(const BitmapImage& bitmap, int64_t x, int64_t y) { return raw(bitmap, x, y)[3] == 0; }

}  // namespace

TEST(BitmapImage, SignatureSizedBitmapHasUnpaddedRowsInAlphaFirstOrder) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(256, 80, {{3, 2, kRed}}));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitmapSize(), (BitmapPoint{256, 80}));
    // The offsets below count on rows without padding: 256 pixels of 4 bytes are 1024 bytes, and
    // 80 such rows make 81920. A padded row would move the red pixel and the end of the memory, so
    // the test stops here if this fails.
    ASSERT_EQ(bitmap->context()->bytesPerRow(), 1024u);
    const uint8_t* memory = bitmap->context()->data();
    // Row 2, column 3 starts at byte (512 + 3) * 4 = 2060. The memory holds alpha first, while
    // getRawPixel hands the same pixel out with alpha last.
    const uint8_t* red = memory + (2 * 256 + 3) * 4;
    EXPECT_EQ(red[0], 255);  // alpha
    EXPECT_EQ(red[1], 255);  // red
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 0);
    EXPECT_EQ(memory[81920 - 4], 255);  // the last pixel, white, is the end of the memory
    EXPECT_EQ(memory[81920 - 1], 255);
}

TEST(BitmapImage, ImageIsDrawnUprightWithTheTopRowFirst) {
    // Marks in two opposite corners tell the flips apart: upside down, blue would land at (3, 0),
    // and mirrored left to right, red would. The white expected there rules out both.
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(4, 3, {{0, 0, kRed}, {3, 2, kBlue}}));
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(isOpaque(*bitmap, 0, 0, kRed));
    EXPECT_TRUE(isOpaque(*bitmap, 3, 2, kBlue));
    EXPECT_TRUE(isOpaque(*bitmap, 3, 0, kWhite));
}

TEST(BitmapImage, ComponentReadsOfOpaqueAndTransparentPixels) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(2, 1, {{1, 0, kBlack}}));
    ASSERT_TRUE(bitmap);
    BitmapPixel white = bitmap->getPixelAtPoint({0, 0});
    EXPECT_EQ(white.red, 1);
    EXPECT_EQ(white.green, 1);
    EXPECT_EQ(white.blue, 1);
    EXPECT_EQ(white.alpha, 1);
    BitmapPixel black = bitmap->getPixelAtPoint({1, 0});
    EXPECT_EQ(black.red, 0);
    EXPECT_EQ(black.alpha, 1);

    // A bitmap made from a size alone starts fully transparent. Its colour components cannot be
    // recovered from alpha 0 and read as NaN, so a caller has to look at alpha before using them.
    // NaN is unequal even to itself, hence std::isnan instead of EXPECT_EQ.
    auto empty = BitmapImage::bitmapImageWithCGSize({2, 2});
    BitmapPixel clear = empty->getPixelAtPoint({1, 1});
    EXPECT_EQ(clear.alpha, 0);
    EXPECT_TRUE(std::isnan(clear.red) && std::isnan(clear.green) && std::isnan(clear.blue));
}

TEST(BitmapImage, HalfTransparentRedIsStoredPremultiplied) {
    auto bitmap = BitmapImage::bitmapImageWithCGSize({2, 2});
    // 0.5 * 255 = 127.5 is stored as 128, for alpha and for the red multiplied by it. Reading
    // divides red by alpha again, 128 / 128 = 1, but alpha comes back as 128 / 255, about 0.502,
    // and not as the 0.5 that was set.
    bitmap->setPixel({1, 0, 0, 0.5}, {1, 1});
    EXPECT_EQ(raw(*bitmap, 1, 1), (std::array<uint8_t, 4>{128, 0, 0, 128}));
    BitmapPixel read = bitmap->getPixelAtPoint({1, 1});
    EXPECT_DOUBLE_EQ(read.red, 1);
    EXPECT_EQ(read.green, 0);
    EXPECT_DOUBLE_EQ(read.alpha, 128 / 255.0);
}

TEST(BitmapImage, ZeroSizesMakeNoBitmap) {
    EXPECT_FALSE(BitmapRep::initWithSize({0, 5}));
    EXPECT_FALSE(BitmapRep::initWithSize({5, 0}));
    // The two ways of making a bitmap treat fractions differently. Here 0.9 counts as 0, as when
    // the fraction is cut off, while the factory rounds: 0.4 to 0, 2.5 to 3 and 1.49 to 1.
    EXPECT_FALSE(BitmapImage::bitmapImageWithCGSize({0.9, 5}));
    EXPECT_FALSE(BitmapContextFactory::newARGBBitmapContextWithSize({0.4, 3}));
    auto rounded = BitmapContextFactory::newARGBBitmapContextWithSize({2.5, 1.49});
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->width(), 3);
    EXPECT_EQ(rounded->height(), 1);
    // The context is handed back through the factory, which takes over ownership with the move;
    // rounded must not be used after this.
    BitmapContextFactory::release(std::move(rounded));
}

TEST(BitmapImageDeathTest, OutOfRangeArgumentsStopTheProgram) {
    auto bitmap = BitmapImage::bitmapImageWithCGSize({4, 2});
    uint8_t rgba[4];
    // EXPECT_DEATH runs its statement in a child process, so the bitmap here stays as it was for
    // the next check. In a 4 x 2 bitmap x runs from 0 to 3, which makes 4 the first column
    // outside.
    EXPECT_DEATH(bitmap->getRawPixel(rgba, {4, 0}), "Point must be within bitmap.");
    EXPECT_DEATH(bitmap->setRawPixel(rgba, {0, -1}), "Point must be within bitmap.");
    EXPECT_DEATH(bitmap->setPixel({1.5, 0, 0, 1}, {0, 0}), "Pixel color must range from 0 to 1.");
    EXPECT_DEATH(bitmap->setQuality(1.1), "Quality must be between 0 and 1.");
    EXPECT_DEATH(bitmap->setBrightness(-0.1), "Brightness must be between 0 and 2.");
}

TEST(BitmapImage, ImageIsRemadeOnlyAfterAChange) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(3, 3));
    auto first = bitmap->image();
    // Compares the image handles, not their pixels: without a change in between, image() must hand
    // out the very same object.
    EXPECT_EQ(bitmap->image(), first);
    const uint8_t black[4] = {0, 0, 0, 255};
    bitmap->setRawPixel(black, {1, 1});
    auto second = bitmap->image();
    // The write has to drop the cached image, or callers would go on seeing the old picture. The
    // image handed out earlier keeps its white pixel, so it does not share the memory that was
    // written.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->pixel(1, 1), kBlack);
    EXPECT_EQ(first->pixel(1, 1), kWhite);
}

TEST(BitmapImage, WholeBitmapEdits) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(2, 1, {{1, 0, {100, 50, 0, 255}}}));
    // Inverting takes each colour component from 255 and leaves alpha alone: 100, 50, 0 becomes
    // 155, 205, 255.
    bitmap->invertColors();
    EXPECT_EQ(raw(*bitmap, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(raw(*bitmap, 1, 0), (std::array<uint8_t, 4>{155, 205, 255, 255}));
    // 2 is the top of the brightness range. The components 155 and 205 must stop at 255 and not
    // wrap round to small values.
    bitmap->setBrightness(2);
    EXPECT_EQ(raw(*bitmap, 1, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    auto halves = BitmapImage::bitmapImageWithImage(*whiteImage(4, 4, {{0, 0, kBlack}}));
    // Lower quality costs detail, not size. Quality 0 is inside the allowed range of 0 to 1, so
    // unlike 1.1 it must return normally.
    halves->setQuality(0.5);
    EXPECT_EQ(halves->bitmapSize(), (BitmapPoint{4, 4}));
    EXPECT_LT(raw(*halves, 1, 1)[0], 255);  // the black pixel was smeared over its neighbours
    halves->setQuality(0);                  // no bitmap of no pixels: left as it is
    EXPECT_EQ(halves->bitmapSize(), (BitmapPoint{4, 4}));
}

TEST(BitmapImage, CopyHoldsTheSamePictureInItsOwnMemory) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(3, 2, {{2, 1, kRed}}));
    auto copy = bitmap->copy();
    ASSERT_TRUE(copy);
    // Different addresses show that the pixels were copied, so a later edit of one bitmap cannot
    // reach the other.
    EXPECT_NE(copy->context()->data(), bitmap->context()->data());
    EXPECT_TRUE(isOpaque(*copy, 2, 1, kRed));
    EXPECT_TRUE(isOpaque(*copy, 0, 0, kWhite));
}

TEST(BitmapManipulators, FittingAWideBitmapIntoASquareLeavesBandsAboveAndBelow) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(200, 100));
    // The scale is the smaller ratio, 100 / 200 = 0.5, so the picture becomes 100 x 50 and is
    // centred on rows 25 to 74. Rows 26 and 73 lie one pixel inside its edges, clear of any
    // blending there.
    bitmap->setSizeFittingFrame({100, 100});
    ASSERT_EQ(bitmap->bitmapSize(), (BitmapPoint{100, 100}));
    EXPECT_TRUE(isTransparent(*bitmap, 50, 10));
    EXPECT_TRUE(isOpaque(*bitmap, 50, 26, kWhite));
    EXPECT_TRUE(isOpaque(*bitmap, 50, 73, kWhite));
    EXPECT_TRUE(isTransparent(*bitmap, 50, 90));

    auto filled = BitmapImage::bitmapImageWithImage(*whiteImage(200, 100, {{0, 50, kRed}}));
    // Filling takes the larger ratio, 100 / 100 = 1, and lets the sides overhang: columns 50 to
    // 149 stay, and opposite corners are opaque because no bands remain.
    filled->setSizeFillingFrame({100, 100});
    EXPECT_TRUE(isOpaque(*filled, 0, 0, kWhite));
    EXPECT_TRUE(isOpaque(*filled, 99, 99, kWhite));
}

TEST(BitmapManipulators, CropsMeasureYFromTheBottomOrTheTop) {
    // 4 x 4, red pixel in the top-left corner, blue in the bottom-left one.
    auto source = whiteImage(4, 4, {{0, 0, kRed}, {0, 3, kBlue}});
    auto bottom = BitmapImage::bitmapImageWithImage(*source);
    // Measured from the bottom, the frame takes rows 2 and 3, so blue moves from (0, 3) to (0, 1).
    // The same frame given to cropTopFrame takes rows 0 and 1 and keeps red at (0, 0).
    bottom->cropFrame(platform::Rect(0, 0, 2, 2));
    ASSERT_EQ(bottom->bitmapSize(), (BitmapPoint{2, 2}));
    EXPECT_TRUE(isOpaque(*bottom, 0, 1, kBlue));

    auto top = BitmapImage::bitmapImageWithImage(*source);
    top->cropTopFrame(platform::Rect(0, 0, 2, 2));
    EXPECT_TRUE(isOpaque(*top, 0, 0, kRed));

    auto unchanged = BitmapImage::bitmapImageWithImage(*source);
    // Uses the same bottom-based frame as cropFrame but returns the part as an image and leaves
    // the bitmap at 4 x 4.
    auto part = unchanged->croppedImageWithFrame(platform::Rect(0, 0, 2, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixel(0, 1), kBlue);
    EXPECT_EQ(unchanged->bitmapSize(), (BitmapPoint{4, 4}));

    auto ellipse = BitmapImage::bitmapImageWithImage(*whiteImage(20, 20));
    // The fractional frame must give the full 20 x 20, as it does when 0.7, 0.2, 20.9 and 20.5
    // lose their fractions; rounding would give 1 and 21 for two of them. The corner lies outside
    // the ellipse and is cleared.
    ellipse->cropTopEllipse(platform::Rect(0.7, 0.2, 20.9, 20.5));
    ASSERT_EQ(ellipse->bitmapSize(), (BitmapPoint{20, 20}));
    EXPECT_TRUE(isTransparent(*ellipse, 0, 0));
    EXPECT_TRUE(isOpaque(*ellipse, 10, 10, kWhite));
}

TEST(BitmapManipulators, QuarterTurnSwapsTheSidesAndZeroChangesNothing) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(256, 80, {{0, 0, kRed}}));
    auto before = bitmap->image();
    // A turn by 0 returns the cached image itself, and rotate(0) must not count as a change, or
    // image() would build a new one.
    EXPECT_EQ(bitmap->imageByRotating(0), before);
    bitmap->rotate(0);
    EXPECT_EQ(bitmap->image(), before);

    auto turned = bitmap->imageByRotating(90);
    ASSERT_TRUE(turned);
    // The tolerance of one pixel is for the turned bounds: the cosine of 90 degrees is not exactly
    // 0 in floating point, which can push a side over to the next whole pixel.
    EXPECT_NEAR(turned->pixelWidth(), 80, 1);
    EXPECT_NEAR(turned->pixelHeight(), 256, 1);
    EXPECT_EQ(bitmap->bitmapSize(), (BitmapPoint{256, 80}));

    bitmap->rotate(90);
    const BitmapPoint size = bitmap->bitmapSize();
    EXPECT_NEAR(double(size.x), 80, 1);
    EXPECT_NEAR(double(size.y), 256, 1);
    // Counter-clockwise in the bottom-left system: the top-left corner goes to the bottom-left.
    EXPECT_GT(raw(*bitmap, 0, size.y - 1)[0], 100);
    EXPECT_TRUE(isOpaque(*bitmap, size.x / 2, size.y / 2, kWhite));
}

TEST(BitmapManipulators, DrawingMeasuresFromTheTopAndMarksTheBitmapChanged) {
    auto bitmap = BitmapImage::bitmapImageWithImage(*whiteImage(10, 10));
    auto before = bitmap->image();
    bitmap->drawImage(*pos::test::filledImage(2, 2, kRed), platform::Rect(0, 0, 2, 2));
    EXPECT_TRUE(isOpaque(*bitmap, 1, 1, kRed));
    // Measured from the bottom, the square would cover rows 8 and 9, so white at row 8 proves the
    // direction.
    EXPECT_TRUE(isOpaque(*bitmap, 1, 8, kWhite));
    EXPECT_NE(bitmap->image(), before);

    // The frame spans columns 4 to 9 and rows 0 to 3, with its centre at (7, 2). Measured from the
    // bottom, the centre would be at row 8, which must stay white.
    bitmap->drawEllipseInFrame(platform::Rect(4, 0, 6, 4), platform::Color::blackColor());
    EXPECT_TRUE(isOpaque(*bitmap, 7, 2, kBlack));
    EXPECT_TRUE(isOpaque(*bitmap, 7, 8, kWhite));
}

TEST(ImageBitmapCategory, ScalingRoundsTheSize) {
    auto image = whiteImage(10, 10);
    auto scaled = ImageBitmapCategory::imageByScalingToSize(*image, {4.5, 3.4});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 5);
    EXPECT_EQ(scaled->pixelHeight(), 3);
    // Fitting halves 20 x 10 to 10 x 5 in the middle of the frame, so row 0 is empty. Filling
    // keeps the scale at 1 and cuts the sides, so the same pixel is white.
    auto fitted = ImageBitmapCategory::imageFittingFrame(*whiteImage(20, 10), {10, 10});
    EXPECT_EQ(fitted->pixel(5, 0).a, 0);
    auto filled = ImageBitmapCategory::imageFillingFrame(*whiteImage(20, 10), {10, 10});
    EXPECT_EQ(filled->pixel(5, 0), kWhite);
}
