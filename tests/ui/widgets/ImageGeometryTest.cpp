// Turned, mirrored, cropped and scaled images: sizes from a table of cases, pixels where the
// direction matters, and no image for an empty image or box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <string>

#include "platform/graphics/Image.h"
#include "ui/widgets/ImageResizing.h"
#include "ui/widgets/ImageRotating.h"

using namespace platform;
using pos::ImageResizing;
using pos::ImageRotating;

namespace {

// Left half red, right half blue; the top row green.
std::shared_ptr<Image> marked(int width, int height, double scale = 1) {
    // The buffer starts as zeros, so each pixel below sets just one colour channel and its alpha.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Widened to size_t before multiplying, so that the offset is not computed in int.
            uint8_t* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // The top row is tested first and is green across its full width. Tests that look for
            // red or blue have to read below row 0.
            if (y == 0) p[1] = 255;
            else if (x < width / 2) p[0] = 255;
            else p[2] = 255;
            p[3] = 255;
        }
    return Image::fromPixels(width, height, rgba, scale);
}

// Holds the operation as a callable, so it runs inside the loop next to its checks. Width and
// height are in pixels.
struct SizeCase {
    std::string name;
    std::function<std::shared_ptr<Image>()> make;
    int width, height;
};

}  // namespace

TEST(ImageGeometryTest, ResultSizesFollowTheOperation) {
    auto wide = marked(40, 20), square = marked(10, 10), big = marked(400, 200), hundred = marked(100, 100);
    // The lambdas hold the pictures above by reference and must not outlive this test. A 10 x 10
    // square turned by pi/4 needs 10 * (cos + sin) = 14.14, cut to 14. For 400 x 200 in a 100 x
    // 100 box, fitting takes the smaller ratio, 0.25, and covering the larger, 0.5. Filling uses
    // both ratios and gives up the proportions.
    const std::vector<SizeCase> cases{
        {"90 degrees", [&] { return ImageRotating::rotateInDegrees(*wide, 90); }, 20, 40},
        {"pi/4", [&] { return ImageRotating::rotateInRadians(*square, static_cast<float>(M_PI / 4)); }, 14, 14},
        {"pixels turn in place", [&] { return ImageRotating::rotateImagePixelsInDegrees(*wide, 30); }, 40, 20},
        {"fit", [&] { return ImageResizing::scaleToFitSize(*big, {100, 100}); }, 100, 50},
        {"cover", [&] { return ImageResizing::scaleToCoverSize(*big, {100, 100}); }, 200, 100},
        {"fill", [&] { return ImageResizing::scaleToSize(*big, {30, 70}); }, 30, 70},
        {"mode 1 fits", [&] { return ImageResizing::scaleToSize(*big, {100, 100}, 1); }, 100, 50},
        {"factor", [&] { return ImageResizing::scaleByFactor(*big, 0.25f); }, 100, 50},
        {"crop centre", [&] { return ImageResizing::cropToSize(*hundred, {50, 50}, 8); }, 50, 50},
    };
    for (const auto& c : cases) {
        auto image = c.make();
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.name;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.name;
    }
}

TEST(ImageGeometryTest, CropAnchorsFromTheTable) {
    // The space left over is 60 both ways, so each coordinate is 0, 30 or 60: start, middle or
    // end. Modes 0 to 2 run along the top, 3 to 5 along the bottom, 6 and 7 are the middles of the
    // left and right sides, and 8 is the centre. Modes outside the table, such as 9 and -1, fall
    // back to the top left corner.
    const Size image{100, 80}, crop{40, 20};
    const std::vector<std::pair<int, Point>> cases{
        {0, {0, 0}},   {1, {30, 0}},  {2, {60, 0}},  {3, {0, 60}},  {4, {30, 60}},
        {5, {60, 60}}, {6, {0, 30}},  {7, {60, 30}}, {8, {30, 30}}, {9, {0, 0}}, {-1, {0, 0}},
    };
    for (auto [mode, origin] : cases) EXPECT_EQ(ImageResizing::cropOrigin(image, crop, mode), origin) << mode;
    // The centre crop of the marked square keeps red on its left and blue on its right.
    auto part = ImageResizing::cropToSize(*marked(100, 100), {50, 50}, 8);
    // The crop starts at (25, 25), so its columns 0 and 49 are source columns 25 and 74, either
    // side of the colour change at 50. The green top row is cut away.
    EXPECT_EQ(part->pixel(0, 25), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(part->pixel(49, 25), (Pixel{0, 0, 255, 255}));
}

TEST(ImageGeometryTest, FlipsMirrorTheRightWay) {
    auto image = marked(40, 20);
    auto mirrored = ImageRotating::horizontalFlip(*image);
    // Column 2 comes from column 39 - 2 = 37, in the blue half. Row 10 keeps clear of the green
    // row.
    EXPECT_EQ(mirrored->pixel(2, 10).b, 255);   // blue now on the left
    EXPECT_EQ(mirrored->pixel(37, 10).r, 255);
    auto upsideDown = ImageRotating::verticalFlip(*image);
    EXPECT_EQ(upsideDown->pixel(10, 19).g, 255);  // the green row at the bottom
    // Row 0 now holds the old row 19, where column 10 lies in the red half.
    EXPECT_EQ(upsideDown->pixel(10, 0).r, 255);
}

TEST(ImageGeometryTest, ScaledImagesKeepScaleAndAnEmptyImageOrBoxGivesNone) {
    auto retina = marked(80, 40, 2);  // 40 x 20 points
    // The box is in points: 40 x 20 points shrink by half to 20 x 10, still at scale 2.
    auto fitted = ImageResizing::scaleToFitSize(*retina, {20, 20});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->scale(), 2);
    EXPECT_EQ(fitted->size(), (Size{20, 10}));

    auto tiny = marked(1, 1);
    // A box with a zero or negative side leaves nothing to draw, and each of the three operations
    // must answer with null.
    for (Size box : {Size{0, 100}, Size{100, 0}, Size{0, 0}, Size{-5, 10}}) {
        EXPECT_FALSE(ImageResizing::scaleToFitSize(*tiny, box)) << box.width << "x" << box.height;
        EXPECT_FALSE(ImageResizing::scaleToCoverSize(*tiny, box)) << box.width << "x" << box.height;
        EXPECT_FALSE(ImageResizing::scaleToFillSize(*tiny, box)) << box.width << "x" << box.height;
    }
    // An image shown at a scale so large that it has no size in points.
    auto vanishing = tiny->withScale(std::numeric_limits<double>::infinity());
    // One pixel divided by an infinite scale is 0 points, so the ratio of box to image would
    // divide by zero.
    EXPECT_FALSE(ImageResizing::scaleToFitSize(*vanishing, {10, 10}));
    EXPECT_FALSE(ImageResizing::scaleToCoverSize(*vanishing, {10, 10}));
}
