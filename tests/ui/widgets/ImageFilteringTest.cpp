// The pixel filters' values on small pictures: tone operations, sepia of white, double
// inversion, the scale each result carries, and convolutions with their copied borders.
#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "ui/widgets/ImageBlurring.h"
#include "ui/widgets/ImageEnhancing.h"
#include "ui/widgets/ImageFiltering.h"

using namespace platform;
using pos::ImageFiltering;

namespace {

// Runs the pixel filters on pictures small enough to work out by hand. The one-colour pictures
// come from flat() and are read back at centre(), which lies clear of the borders the convolutions
// treat apart. The first tests check exact values, refusals, scales and borders. The last two send
// every entry of everyFilter() through one loop, first with a turned opaque photo and then with a
// translucent one. Turned results are compared through shownPixels(), because raw pixels alone
// don't tell how an oriented picture looks.
std::shared_ptr<Image> flat(int width, int height, Pixel colour, double scale = 1) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, colour.a});
    return Image::fromPixels(width, height, rgba, scale);
}

// Integer division takes the middle of an odd side, so 9 gives 4, and the pixel just past the
// middle of an even one, so 6 gives 3.
Pixel centre(const std::shared_ptr<Image>& image) { return image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2); }

}  // namespace

TEST(ImageFilteringTest, ToneOperationsOnOneColour) {
    auto picture = flat(6, 6, {100, 150, 200, 255});
    struct Case {
        std::string name;
        std::shared_ptr<Image> result;
        Pixel expected;
    };
    // Fractions are cut, not rounded. Gamma 2 on 200 is 255 * (200 / 255)^2 = 156.86, expected as
    // 156. Gamma 0 raises each channel to the power 0, which is 1, hence white. Alpha stays 255 in
    // every row, even where brightening by -300 drives the colours to 0.
    const std::vector<Case> cases{
        {"brighten 300", ImageFiltering::brightenWithValue(*picture, 300), {255, 255, 255, 255}},
        {"brighten -300", ImageFiltering::brightenWithValue(*picture, -300), {0, 0, 0, 255}},
        {"brighten 20", ImageFiltering::brightenWithValue(*picture, 20), {120, 170, 220, 255}},
        {"contrast 0", ImageFiltering::contrastAdjustmentWithValue(*picture, 0), {100, 150, 200, 255}},
        // F = 259 * 383 / (255 * 131) = 2.9696...: (c - 128) F + 128, clipped and cut.
        {"contrast 128", ImageFiltering::contrastAdjustmentWithValue(*picture, 128), {44, 193, 255, 255}},
        {"gamma 1", ImageFiltering::gammaCorrectionWithValue(*picture, 1), {100, 150, 200, 255}},
        {"gamma 0", ImageFiltering::gammaCorrectionWithValue(*picture, 0), {255, 255, 255, 255}},
        {"gamma 2", ImageFiltering::gammaCorrectionWithValue(*picture, 2), {39, 88, 156, 255}},
        {"invert", ImageFiltering::invert(*picture), {155, 105, 55, 255}},
    };
    for (const auto& c : cases) {
        // The pointer has to be tested first, because a filter may refuse its value with null and
        // centre() dereferences what it gets.
        ASSERT_TRUE(c.result) << c.name;
        EXPECT_EQ(centre(c.result), c.expected) << c.name;
    }
}

TEST(ImageFilteringTest, ContrastThatWouldDivideByZeroIsRefused) {
    auto picture = flat(2, 2, {10, 20, 30, 255});
    // The divisor is 255 * (259 - value), so 259 makes it 0 and no image comes back. At 258.5 it
    // is 127.5, still usable, which shows that only the exact zero is refused here and not the
    // values close to it.
    EXPECT_FALSE(ImageFiltering::contrastAdjustmentWithValue(*picture, 259));
    EXPECT_TRUE(ImageFiltering::contrastAdjustmentWithValue(*picture, 258.5f));
}

TEST(ImageFilteringTest, SepiaOfWhiteInvertTwiceAndGreyscale) {
    auto white = flat(3, 3, {255, 255, 255, 255});
    // White overflows in red and green and is clipped to 255. Only blue ends below full, which
    // gives the yellowish tint.
    EXPECT_EQ(centre(ImageFiltering::sepia(*white)), (Pixel{255, 255, 238, 255}));
    auto picture = flat(3, 3, {12, 34, 250, 255});
    // 255 - (255 - c) is c for every byte, so inverting twice must lose nothing.
    EXPECT_EQ(centre(ImageFiltering::invert(*ImageFiltering::invert(*picture))), (Pixel{12, 34, 250, 255}));
    const Pixel grey = centre(ImageFiltering::grayscale(*picture));
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);
    EXPECT_EQ(grey.a, 255);
    // A fully transparent red comes out as opaque black: the colour of a pixel with alpha 0 does
    // not show, and the grey result carries no alpha.
    EXPECT_EQ(centre(ImageFiltering::grayscale(*flat(3, 3, {200, 0, 0, 0}))), (Pixel{0, 0, 0, 255}));
    // Half of 255 is 127.5, so the tolerance of 1 accepts either rounding.
    EXPECT_NEAR(centre(ImageFiltering::opacity(*picture, 0.5f)).a, 128, 1);
}

TEST(ImageFilteringTest, ResultsAreOnePixelPerPointWithTheScaleEachCarries) {
    auto retina = flat(200, 200, {80, 80, 80, 255}, 2);  // 100 x 100 points
    auto brighter = ImageFiltering::brightenWithValue(*retina, 10);
    // The 200 pixels at scale 2 are 100 points, and the filter works at one pixel per point, so
    // 100 pixels remain. Brightening still labels them with scale 2, which makes the result 50
    // points wide. Inverting labels its 100 pixels with scale 1 and so keeps the size of 100
    // points.
    EXPECT_EQ(brighter->pixelWidth(), 100);
    EXPECT_EQ(brighter->scale(), 2);
    EXPECT_EQ(brighter->size(), (Size{50, 50}));
    auto inverted = ImageFiltering::invert(*retina);
    EXPECT_EQ(inverted->scale(), 1);
    EXPECT_EQ(inverted->size(), (Size{100, 100}));
}

TEST(ImageFilteringTest, ConvolutionsKeepAFlatPictureAndCopyTheirBorder) {
    auto grey = flat(9, 9, {90, 90, 90, 255});
    auto blurred = pos::ImageBlurring::gaussianBlurWithBias(*grey, 0);
    ASSERT_TRUE(blurred);
    // With no bias, averaging equal neighbours gives the same value back, so the whole buffer has
    // to match, border and alpha included.
    EXPECT_EQ(blurred->rgbaPixels(), grey->rgbaPixels());

    // A bias lifts the inside only; the two outer rows and columns are copies of the source.
    auto lifted = pos::ImageBlurring::gaussianBlurWithBias(*grey, 256 * 10);
    // Walks the middle row and the middle column. The fixed coordinate 4 is always inside, so i
    // alone decides whether a pixel is border. The bias is added before the sum is divided by 256,
    // so 256 * 10 lifts 90 to 100.
    for (int i = 0; i < 9; ++i) {
        const bool inside = i >= 2 && i <= 6;
        EXPECT_EQ(lifted->pixel(i, 4).r, inside ? 100 : 90) << i;
        EXPECT_EQ(lifted->pixel(4, i).g, inside ? 100 : 90) << i;
    }
    // The 3 x 3 kernels copy one row and column.
    auto sharpened = ImageFiltering::sharpenWithBias(*grey, 5);
    // Here the bias counts in full: 90 + 5 = 95 at column 1, while column 0 is still the source's
    // 90.
    EXPECT_EQ(sharpened->pixel(0, 4).r, 90);
    EXPECT_EQ(sharpened->pixel(1, 4).r, 95);
    EXPECT_EQ(centre(ImageFiltering::unsharpenWithBias(*grey, 0)).r, 90);
    EXPECT_EQ(centre(ImageFiltering::embossWithBias(*grey, 0)).r, 90);
    // Edges of a flat picture are 0 inside, and 0 on the outermost rows too.
    auto edges = ImageFiltering::edgeDetectionWithBias(*grey, 0);
    EXPECT_EQ(centre(edges), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(edges->pixel(0, 0), (Pixel{0, 0, 0, 255}));
}

TEST(ImageFilteringTest, EnhancementsReturnThePictureItself) {
    auto picture = flat(2, 2, {1, 2, 3, 255});
    // Compares the shared pointers, not the pixels: the very same image object must come back.
    EXPECT_EQ(pos::ImageEnhancing::autoEnhance(picture), picture);
    EXPECT_EQ(pos::ImageEnhancing::redEyeCorrection(picture), picture);
}

namespace {

// The picture as it is shown: drawn upright at one pixel per point.
std::vector<uint8_t> shownPixels(const Image& image) {
    // The context takes its size in points with the orientation already applied, so a 10 x 6
    // picture turned right needs a 6 x 10 context. Two pictures that look alike give equal bytes
    // here even if one is stored turned.
    auto context = GraphicsContext::makeImageContext(image.size(), false, 1);
    context->drawImage(image, Rect(Point{0, 0}, image.size()));
    return context->makeImage()->rgbaPixels();
}

// Gives filters with differing parameters one signature, so that a test can loop over them. The
// name goes into the failure messages.
struct FilterCase {
    const char* name;
    std::function<std::shared_ptr<Image>(const Image&)> filter;
};

// Built on the first call and shared by both loops below, so a filter added here is checked for
// opacity, orientation and alpha at once. The negative biases push the colours down hard, which
// would show in the alpha if a bias reached it. The blur's -256 * 100 lowers its result by 100.
const std::vector<FilterCase>& everyFilter() {
    static const std::vector<FilterCase> filters{
        {"brighten", [](const Image& i) { return ImageFiltering::brightenWithValue(i, -40); }},
        {"contrast", [](const Image& i) { return ImageFiltering::contrastAdjustmentWithValue(i, 60); }},
        {"gamma", [](const Image& i) { return ImageFiltering::gammaCorrectionWithValue(i, 2); }},
        {"invert", [](const Image& i) { return ImageFiltering::invert(i); }},
        {"sepia", [](const Image& i) { return ImageFiltering::sepia(i); }},
        {"grayscale", [](const Image& i) { return ImageFiltering::grayscale(i); }},
        {"opacity 1", [](const Image& i) { return ImageFiltering::opacity(i, 1); }},
        {"edges", [](const Image& i) { return ImageFiltering::edgeDetectionWithBias(i, -100); }},
        {"emboss", [](const Image& i) { return ImageFiltering::embossWithBias(i, -100); }},
        {"sharpen", [](const Image& i) { return ImageFiltering::sharpenWithBias(i, -100); }},
        {"unsharpen", [](const Image& i) { return ImageFiltering::unsharpenWithBias(i, -900); }},
        {"blur", [](const Image& i) { return pos::ImageBlurring::gaussianBlurWithBias(i, -256 * 100); }},
    };
    return filters;
}

}  // namespace

// An opaque photo stays opaque whatever a filter's bias, and a picture turned by its orientation
// comes back as it was shown, upright: the same pixels as the filter gives for the picture
// already drawn upright.
TEST(ImageFilteringTest, EveryFilterKeepsAnOpaquePhotoOpaqueAndTurnedOnce) {
    // No two pixels are alike: red grows with x up to 180 and green with y up to 200, both within
    // a byte. The blue corner marks the origin, so a turn too many or a mirrored result cannot
    // pass.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            rgba.insert(rgba.end(), {uint8_t(20 * x), uint8_t(40 * y), uint8_t(x == 0 && y == 0 ? 255 : 90), 255});
    auto turned = Image::fromPixels(10, 6, rgba)->withOrientation(ImageOrientation::Right);
    ASSERT_EQ(turned->size(), (Size{6, 10}));
    const std::vector<uint8_t> upright = shownPixels(*turned);
    // The reference has the same look but no orientation left to apply, so filtering it shows what
    // the turned picture should become.
    auto asShown = Image::fromPixels(6, 10, upright);
    for (const auto& [name, filter] : everyFilter()) {
        auto result = filter(*turned), expected = filter(*asShown);
        ASSERT_TRUE(result && expected) << name;
        EXPECT_EQ(result->size(), turned->size()) << name;
        // Fails if a filter ignores the orientation, and also if it draws upright but leaves the
        // orientation on its result, which would turn the picture twice.
        EXPECT_EQ(shownPixels(*result), shownPixels(*expected)) << name;
        const std::vector<uint8_t> pixels = result->rgbaPixels();
        // Alpha is every fourth byte, starting at index 3. The assertion stops at the first bad
        // pixel instead of reporting each one.
        for (size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255) << name << " pixel " << i / 4;
    }
}

// A picture with alpha keeps it: the tone operations leave it, the convolutions take it along.
TEST(ImageFilteringTest, APictureWithAlphaKeepsIt) {
    auto translucent = flat(9, 9, {90, 120, 150, 128});
    for (const auto& [name, filter] : everyFilter()) {
        // The name is a plain C string, so it is wrapped in std::string to compare the text and
        // not the address.
        if (std::string(name) == "grayscale") continue;  // a grey picture has no alpha
        auto result = filter(*translucent);
        ASSERT_TRUE(result) << name;
        // The corner is a border pixel for the convolutions, so this checks the alpha they carry
        // into the part they do not compute.
        EXPECT_LT(result->pixel(0, 0).a, 255) << name;
    }
}
