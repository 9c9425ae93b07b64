// The bitmap context over caller memory: bytes stay alpha, red, green, blue whatever the
// drawing library's own pixel order, and drawing lands with the origin at the bottom-left.
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

using namespace platform;

namespace {

std::shared_ptr<Image> twoByTwo() {
    // Top row: red, green; bottom row: blue, half-transparent white.
    return Image::fromPixels(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
}

}  // namespace

TEST(BitmapContext, RefusesEmptySizesAndMissingMemory) {
    uint8_t memory[16] = {};
    EXPECT_FALSE(BitmapContext::create(memory, 0, 1));
    EXPECT_FALSE(BitmapContext::create(memory, 2, -1));
    EXPECT_FALSE(BitmapContext::create(nullptr, 2, 2));
}

TEST(BitmapContext, DrawnImageIsStoredAlphaFirstAndPremultipliedTopRowFirst) {
    std::vector<uint8_t> memory(2 * 2 * 4);
    auto context = BitmapContext::create(memory.data(), 2, 2);
    ASSERT_TRUE(context);
    context->drawImage(*twoByTwo(), Rect(0, 0, 2, 2));
    const std::vector<uint8_t> expected = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 128, 128, 128};
    EXPECT_EQ(memory, expected);
}

TEST(BitmapContext, MemoryWrittenByTheCallerIsWhatTheImageShows) {
    std::vector<uint8_t> memory(2 * 1 * 4);
    auto context = BitmapContext::create(memory.data(), 2, 1);
    memory = {255, 10, 20, 30, 0, 0, 0, 0};
    auto image = context->makeImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(image->pixel(1, 0).a, 0);
}

TEST(BitmapContext, RectanglesAndTransformsCountFromTheBottomLeft) {
    std::vector<uint8_t> memory(4 * 4 * 4);
    auto context = BitmapContext::create(memory.data(), 4, 4);
    context->fillEllipse(Rect(0, 0, 4, 4), Color::blackColor());
    EXPECT_EQ(memory[(1 * 4 + 1) * 4], 255);  // alpha of pixel (1, 1)
    context->clearRect(Rect(0, 0, 4, 2));      // the lower half
    EXPECT_EQ(memory[(3 * 4 + 1) * 4], 0);
    EXPECT_EQ(memory[(1 * 4 + 1) * 4], 255);

    context->save();
    context->translate(2, 0);
    context->drawImage(*twoByTwo(), Rect(0, 0, 2, 2));
    context->restore();
    // The image's top-left red pixel lands at column 2 of the third row from the top.
    const uint8_t* red = &memory[(2 * 4 + 2) * 4];
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 255);
    EXPECT_EQ(red[3], 0);
}
