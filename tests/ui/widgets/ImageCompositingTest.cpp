// Masked images, reflections and screenshots of views and of a scroll view's visible part.
#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/ImageMasking.h"
#include "ui/widgets/ImageReflection.h"
#include "ui/widgets/ImageScreenshot.h"

using namespace platform;

namespace {

// Rows of one colour each, from the list, top to bottom.
std::shared_ptr<Image> rows(int width, const std::vector<Pixel>& colours) {
    std::vector<uint8_t> rgba;
    // The bytes are in row order, four per pixel, so the list length becomes the image height.
    for (const Pixel& c : colours)
        for (int x = 0; x < width; ++x) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    return Image::fromPixels(width, static_cast<int>(colours.size()), rgba);
}

}  // namespace

TEST(ImageCompositingTest, BlackOfTheMaskShowsAndWhiteHides) {
    auto picture = rows(4, {{200, 0, 0, 255}, {200, 0, 0, 255}});
    std::vector<uint8_t> maskPixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // The left two columns of the mask are black and the right two white, so one masked
            // image shows both results.
            const uint8_t v = x < 2 ? 0 : 255;
            maskPixels.insert(maskPixels.end(), {v, v, v, 255});
        }
    auto masked = pos::ImageMasking::maskWithImage(*picture, *Image::fromPixels(4, 2, maskPixels));
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->pixel(0, 1), (Pixel{200, 0, 0, 255}));
    EXPECT_EQ(masked->pixel(3, 1).a, 0);
}

TEST(ImageCompositingTest, MaskClipsToItsOwnPixelsThenHidesByItsLightness) {
    // The expected alpha is the mask's coverage times its darkness. For grey 128 at alpha 128 that
    // is 128 × (255 − 128) / 255, about 64.
    struct Case {
        Pixel mask;
        int alpha;  // of the masked red pixel
    };
    const std::vector<Case> cases{
        {{0, 0, 0, 255}, 255},      // black shows
        {{255, 255, 255, 255}, 0},  // white hides
        {{0, 0, 0, 0}, 0},          // no mask pixel: clipped away
        {{255, 255, 255, 0}, 0},
        {{0, 0, 0, 128}, 128},      // half-covered black: half shows
        {{128, 128, 128, 255}, 127},
        {{128, 128, 128, 128}, 64},
    };
    const int n = static_cast<int>(cases.size());
    std::vector<uint8_t> red;
    for (int x = 0; x < n; ++x) red.insert(red.end(), {200, 0, 0, 255});
    // The same mask at one pixel per point and at two: each case one column of the image.
    std::vector<uint8_t> single, twice;
    for (int y = 0; y < 2; ++y)
        for (const Case& c : cases)
            for (int k = 0; k < 2; ++k) {
                // The first mask takes each case once, 7 by 1 pixels; the second takes it as a 2
                // by 2 block, 14 by 2 pixels. At scales 1 and 2 both measure 7 by 1 points.
                if (y == 0 && k == 0) single.insert(single.end(), {c.mask.r, c.mask.g, c.mask.b, c.mask.a});
                twice.insert(twice.end(), {c.mask.r, c.mask.g, c.mask.b, c.mask.a});
            }
    // Scale 2 and a turned orientation differ from the defaults, so the checks below show that
    // masking carries both over from the picture and takes neither from the mask.
    auto picture = Image::fromPixels(n, 1, red, 2)->withOrientation(ImageOrientation::Left);
    for (const auto& mask : {Image::fromPixels(n, 1, single, 1), Image::fromPixels(2 * n, 2, twice, 2)}) {
        auto masked = pos::ImageMasking::maskWithImage(*picture, *mask);
        ASSERT_TRUE(masked);
        EXPECT_EQ(masked->pixelWidth(), n);
        EXPECT_EQ(masked->pixelHeight(), 1);
        EXPECT_EQ(masked->scale(), 2);
        EXPECT_EQ(masked->orientation(), ImageOrientation::Left);
        // The raw pixels are read in storage order, so column x still belongs to case x although
        // the image is marked as turned.
        const std::vector<uint8_t> out = masked->rgbaPixels();
        for (int x = 0; x < n; ++x) {
            EXPECT_NEAR(out[x * 4 + 3], cases[x].alpha, 2) << "column " << x << " mask scale " << mask->scale();
            // The red value is checked where enough alpha is left to give it precision. It stays
            // near 200 even at alpha 128, so the colour is not scaled by the alpha.
            if (cases[x].alpha > 100) {
                EXPECT_NEAR(out[x * 4], 200, 3) << "column " << x;
            }
        }
    }
}

TEST(ImageCompositingTest, ReflectionMirrorsTheBottomAndFades) {
    // A height of zero gives no image, so callers have to check the result.
    EXPECT_FALSE(pos::ImageReflection::reflectedImageWithHeight(*rows(2, {{0, 0, 0, 255}}), 0, 1, 0));
    // Ten rows: the bottom one red, the one above it blue.
    std::vector<Pixel> colours(8, Pixel{0, 200, 0, 255});
    colours.push_back({0, 0, 200, 255});
    colours.push_back({200, 0, 0, 255});
    // Two of the ten rows are reflected, with alpha going from 0.8 at the top, about 204, to 0.2
    // at the bottom, 51.
    auto reflection = pos::ImageReflection::reflectedImageWithHeight(*rows(4, colours), 2, 0.8f, 0.2f);
    ASSERT_TRUE(reflection);
    const double scale = platform::Screen::main().scale();
    EXPECT_EQ(reflection->size(), (Size{4, 2}));
    // The reflection is 2 points high but has the screen's scale, so its last pixel row is 2 ×
    // scale − 1, for example 3 at scale 2.
    const Pixel top = reflection->pixel(1, 0), bottom = reflection->pixel(1, static_cast<int>(2 * scale) - 1);
    EXPECT_GT(top.r, 150);     // the image's bottom row, now on top
    EXPECT_GT(bottom.b, 100);  // the row above it, below
    EXPECT_LT(bottom.r, 60);
    EXPECT_NEAR(top.a, 0.8 * 255, 3);
    EXPECT_NEAR(bottom.a, 0.2 * 255, 3);
}

TEST(ImageCompositingTest, ScreenshotsOfAViewAndOfAScrollViewsVisiblePart) {
    auto view = std::make_shared<View>(Rect(0, 0, 30, 20));
    view->setBackgroundColor(Color::rgb255(10, 120, 230));
    auto shot = pos::ImageScreenshot::imageByRenderingView(*view);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), (Size{30, 20}));
    // The view has one flat colour, so this pixel is right at whatever scale the screenshot was
    // made.
    EXPECT_EQ(shot->pixel(5, 5), (Pixel{10, 120, 230, 255}));

    auto scrollView = std::make_shared<ScrollView>(Rect(0, 0, 40, 40));
    ScrollView& scroll = *scrollView;
    scroll.setContentSize(Size{40, 200});
    auto upper = std::make_shared<View>(Rect(0, 0, 40, 100));
    upper->setBackgroundColor(Color::redColor());
    auto lower = std::make_shared<View>(Rect(0, 100, 40, 100));
    lower->setBackgroundColor(Color::blueColor());
    scroll.addSubview(upper);
    scroll.addSubview(lower);
    // With this offset the visible part covers content rows 120 to 160, all inside the blue view.
    scroll.setContentOffset(Point{0, 120});
    auto visible = pos::ImageScreenshot::imageByRenderingCurrentVisibleRect(scroll);
    ASSERT_TRUE(visible);
    // At one pixel per point this is content row 130, in the blue view. If the offset were ignored
    // it would be row 10, which is red.
    EXPECT_EQ(visible->pixel(10, 10).b, 255);
    EXPECT_EQ(visible->pixel(10, 10).r, 0);
}
