/*
 * Checks the image object that carries pixels to the barcode scanner, in both directions: pictures
 * are turned into cropped, scaled Y800 grey, and raw RGB buffers are turned back into pictures.
 * Small tables hold exact bytes, so a change in rounding, channel weights or byte order shows up
 * as a wrong number. Buffers given to setData are used in place rather than copied, so the tests
 * that attach one detach it with a null pointer before the image goes away.
 */
#include "barcode/BarcodeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "barcode/BarcodeSymbolSet.h"

using pos::BarcodeImage;
using platform::Rect;
using platform::Size;

namespace {

// Pairs a format name with the number it packs into.
struct FourccCase {
    const char* text;
    unsigned long code;
};

TEST(BarcodeImageFourcc, CodesTakeUpToFourBytesFirstLowest) {
    // The first character fills the lowest byte: Y is 0x59 and 8 is 0x38, so Y8 gives 0x3859.
    // Absent characters leave their bytes zero, and a fifth one is ignored, so Y8000 equals Y800.
    const FourccCase cases[] = {
        {"Y800", 0x30303859}, {"CV2P", 0x50325643}, {"RGB3", 0x33424752}, {"RGB4", 0x34424752},
        {"RGBQ", 0x51424752}, {"Y8", 0x3859},       {"", 0},              {"Y8000", 0x30303859},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarcodeImage::fourcc(c.text), c.code) << c.text;
}

// A rectangle as the caller passes it and as the image keeps it.
struct RoundCase {
    Rect given;
    Rect stored;
};

TEST(BarcodeImageGeometry, SizeAndCropRoundEachNumberHalfUp) {
    BarcodeImage image;
    image.setSize({639.5, 479.4});
    EXPECT_EQ(image.size(), (Size{640, 479}));
    // Origin and extent round separately, not by their edges: x 10.2 with width 0.4 ends at 10.6,
    // yet is kept as 10 with width 0. A width of 0.5 would round up to 1, as the height here does.
    const RoundCase cases[] = {
        {Rect(0.5, 0.49, 100.5, 99.4), Rect(1, 0, 101, 99)},
        {Rect(10.2, 20.7, 0.4, 0.5), Rect(10, 21, 0, 1)},
    };
    // Makes the image large enough to contain both crops, so rounding is the one thing that can
    // change them.
    image.setSize({1000, 1000});
    for (const auto& c : cases) {
        image.setCrop(c.given);
        EXPECT_EQ(image.crop(), c.stored);
    }
}

// Expects eight pixels, row by row from the top. The raw copy relies on a Pixel being exactly four
// bytes in the order red, green, blue, alpha.
std::shared_ptr<platform::Image> picture4x2(const std::vector<platform::Pixel>& pixels) {
    std::vector<uint8_t> rgba(pixels.size() * 4);
    std::memcpy(rgba.data(), pixels.data(), rgba.size());
    return platform::Image::fromPixels(4, 2, rgba);
}

const platform::Pixel kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255},
    kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{128, 128, 128, 255};

// The expected bytes run row by row, one per pixel, with no padding at the ends of rows.
struct GreyCase {
    const char* what;
    Rect crop;  // empty: the whole picture
    Size size;
    std::vector<uint8_t> expected;
};

// Top row: black, white, red, green; bottom row: blue, grey, white, black.
TEST(BarcodeImageGrey, PictureBecomesY800CroppedAndScaled) {
    auto picture = picture4x2({kBlack, kWhite, kRed, kGreen, kBlue, kGrey, kWhite, kBlack});
    ASSERT_TRUE(picture);
    // Full red, green and blue become 76, 150 and 29, which is 255 times 0.299, 0.587 and 0.114,
    // rounded. In the halved case the left pixel averages 0, 255, 29 and 128 to 103, and the right
    // one averages 76, 150, 255 and 0 to 120.25, kept as 120. The doubled case stretches the width
    // alone, so each grey appears twice in its row.
    const GreyCase cases[] = {
        {"whole", Rect(), {4, 2}, {0, 255, 76, 150, 29, 128, 255, 0}},
        {"right half doubled", Rect(2, 0, 2, 2), {4, 2}, {76, 76, 150, 150, 255, 255, 0, 0}},
        {"bottom row", Rect(0, 1, 4, 1), {4, 1}, {29, 128, 255, 0}},
        {"halved, each pixel the average of four", Rect(), {2, 1}, {103, 120}},
    };
    for (const auto& c : cases) {
        // A crop of zero width selects the overload without a crop here, so empty crops need the
        // separate test further down.
        auto image = c.crop.size.width > 0 ? BarcodeImage::fromPicture(*picture, c.crop, c.size)
                                           : BarcodeImage::fromPicture(*picture, c.size);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->format(), BarcodeImage::fourcc("Y800")) << c.what;
        EXPECT_EQ(image->size(), c.size) << c.what;
        // Must stop the test on a mismatch, because the comparison below reads as many bytes as
        // were expected.
        ASSERT_EQ(image->dataLength(), c.expected.size()) << c.what;
        const auto* bytes = static_cast<const uint8_t*>(image->data());
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.expected.size()), c.expected) << c.what;
    }
}

TEST(BarcodeImageGrey, WholePictureKeepsItsSize) {
    auto image = BarcodeImage::fromPicture(*picture4x2(std::vector<platform::Pixel>(8, kWhite)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{4, 2}));
    EXPECT_EQ(image->dataLength(), 8u);
}

// A crop without width or height has no scale: the image is made, blank, without a
// division by zero reaching the sampling.
TEST(BarcodeImageGrey, EmptyCropGivesABlankImage) {
    auto picture = picture4x2(std::vector<platform::Pixel>(8, kWhite));
    // Covers zero width, zero height and both, since either one alone would make a scale infinite.
    for (Rect crop : {Rect(1, 0, 0, 2), Rect(0, 1, 4, 0), Rect(0, 0, 0, 0)}) {
        auto image = BarcodeImage::fromPicture(*picture, crop, {4, 2});
        ASSERT_TRUE(image);
        const auto* bytes = static_cast<const uint8_t*>(image->data());
        // The picture is white, so any sampled pixel would be 255; eight zeros show that nothing
        // was read from it.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
    }
    // An empty target size, unlike an empty crop, gives no image at all.
    EXPECT_FALSE(BarcodeImage::fromPicture(*picture, {0, 2}));
}

struct RgbCase {
    const char* format;
    std::vector<uint8_t> bytes;  // two pixels
    platform::Pixel first, second;
};

TEST(BarcodeImagePicture, RgbFormatsBecomePictures) {
    // RGB3 stores red, green, blue. RGB4 has four bytes per pixel, with red in the second and
    // green in the third. RGBQ packs five bits per channel into two bytes, high byte first: 0x7C00
    // is full red and 0x001F full blue, and 31 widens to 255.
    const RgbCase cases[] = {
        {"RGB3", {255, 0, 0, 0, 0, 255}, kRed, kBlue},
        {"RGB4", {0, 255, 0, 0, 0, 0, 255, 0}, kRed, kGreen},
        {"RGBQ", {0x7C, 0x00, 0x00, 0x1F}, kRed, kBlue},
    };
    for (const auto& c : cases) {
        BarcodeImage image;
        image.setFormat(BarcodeImage::fourcc(c.format));
        image.setSize({2, 1});
        image.setData(c.bytes.data(), c.bytes.size());
        auto picture = image.UIImage();
        ASSERT_TRUE(picture) << c.format;
        EXPECT_EQ(picture->pixel(0, 0), c.first) << c.format;
        EXPECT_EQ(picture->pixel(1, 0), c.second) << c.format;
        // The bytes belong to the table, so the image lets go of them before it is destroyed.
        image.setData(nullptr, 0);
    }
    BarcodeImage grey;
    grey.setFormat(BarcodeImage::fourcc("Y800"));
    // Y800 is not turned back into a picture; the result is null.
    EXPECT_FALSE(grey.UIImage());
}

TEST(BarcodeImagePicture, OrientationIsCarriedOntoThePicture) {
    std::vector<uint8_t> bytes{255, 0, 0, 0, 0, 255};
    BarcodeImage image;
    image.setFormat(BarcodeImage::fourcc("RGB3"));
    image.setSize({2, 1});
    image.setData(bytes.data(), bytes.size());
    auto picture = image.UIImageWithOrientation(platform::ImageOrientation::Right);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->orientation(), platform::ImageOrientation::Right);
    // A quarter turn swaps the reported sides: two pixels wide and one high becomes 1 by 2.
    EXPECT_EQ(picture->size(), (Size{1, 2}));
    image.setData(nullptr, 0);
}

// Overrides the hook through which an owner learns that its buffer is no longer in use, and counts
// the calls.
class CleanupCounter : public BarcodeImage {
public:
    void cleanup() override { ++cleanups; }
    int cleanups = 0;
};

TEST(BarcodeImageData, CallerBufferIsHandedBackOnDetach) {
    uint8_t buffer[4] = {};
    CleanupCounter image;
    image.setData(buffer, sizeof buffer);
    // The same pointer comes back, so the buffer must outlive its use by the image.
    EXPECT_EQ(image.data(), buffer);
    EXPECT_EQ(image.dataLength(), 4u);
    image.setData(nullptr, 0);
    // One call in total after attaching and detaching, so an owner that frees its buffer in
    // cleanup frees it once.
    EXPECT_EQ(image.cleanups, 1);
    EXPECT_EQ(image.data(), nullptr);
}

TEST(BarcodeImageData, FreshImageHasNoSymbols) {
    BarcodeImage image;
    EXPECT_FALSE(image.symbols());
    // Wrapping a null image gives null, not an empty wrapper.
    EXPECT_FALSE(BarcodeImage::withImage(nullptr));
}

}  // namespace
