// Box convolution through the raster library: flat areas stay exact, edges repeat, and
// unusable buffers or kernels are refused without touching the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/ImageFilter.h"

using platform::ImageBuffer;
using platform::ImageFilter;

namespace {

// One row of grey opaque pixels (all four channels equal to the value, alpha 255).
struct Row {
    explicit Row(std::vector<uint8_t> values, size_t stridePixels = 0) : width(values.size()) {
        stride = (stridePixels ? stridePixels : width) * 4;
        bytes.assign(stride * 3, 0xAB);
        for (size_t y = 0; y < 3; ++y)
            for (size_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) bytes[y * stride + x * 4 + c] = c == 3 ? 255 : values[x];
    }
    ImageBuffer buffer() { return {reinterpret_cast<uint8_t*>(bytes.data()), 3, width, stride}; }
    uint8_t at(size_t x, size_t y = 1, int channel = 0) const { return bytes[y * stride + x * 4 + channel]; }
    size_t width, stride;
    std::vector<uint8_t> bytes;
};

}  // namespace

TEST(ImageFilterTest, FlatRowStaysExactForEveryKernel) {
    for (unsigned k : {1u, 3u, 7u, 9u, 19u}) {
        Row in(std::vector<uint8_t>(12, 255)), out(std::vector<uint8_t>(12, 0));
        ASSERT_TRUE(ImageFilter::boxConvolve(in.buffer(), out.buffer(), k, k)) << k;
        for (size_t x = 0; x < 12; ++x) ASSERT_EQ(out.at(x), 255) << "kernel " << k << " x " << x;
    }
}

TEST(ImageFilterTest, AveragesOverTheBoxAndRepeatsTheEdge) {
    // 0 0 0 90 0 0 0 with a 3-wide box: the spike spreads to 30 30 30; the padded edge
    // copies the edge pixel, so a bright first pixel weighs twice at x 0.
    Row in({0, 0, 0, 90, 0, 0, 0}), out(std::vector<uint8_t>(7, 0));
    ASSERT_TRUE(ImageFilter::boxConvolve(in.buffer(), out.buffer(), 1, 3));
    const std::vector<int> expected{0, 0, 30, 30, 30, 0, 0};
    for (size_t x = 0; x < 7; ++x) EXPECT_EQ(out.at(x), expected[x]) << x;
    EXPECT_EQ(out.at(3, 1, 3), 255);

    Row edge({90, 0, 0}), edgeOut(std::vector<uint8_t>(3, 0));
    ASSERT_TRUE(ImageFilter::boxConvolve(edge.buffer(), edgeOut.buffer(), 1, 3));
    EXPECT_EQ(edgeOut.at(0), 60);
    EXPECT_EQ(edgeOut.at(1), 30);
}

TEST(ImageFilterTest, HonoursTheRowStrideAndLeavesThePaddingAlone) {
    Row in({0, 0, 90, 0}, 8), out(std::vector<uint8_t>(4, 0), 8);
    ASSERT_TRUE(ImageFilter::boxConvolve(in.buffer(), out.buffer(), 3, 3));
    EXPECT_EQ(out.at(2), 30);
    for (size_t i = 16; i < 32; ++i) EXPECT_EQ(out.bytes[i], 0xAB) << i;
}

TEST(ImageFilterTest, RefusesUnusableInput) {
    Row in({1, 2, 3}), out(std::vector<uint8_t>(3, 7)), narrow({1, 2});
    ImageBuffer shortStride = in.buffer();
    shortStride.rowBytes = 8;
    ImageBuffer null = in.buffer();
    null.data = nullptr;
    EXPECT_FALSE(ImageFilter::boxConvolve(in.buffer(), out.buffer(), 3, 4));  // even kernel
    EXPECT_FALSE(ImageFilter::boxConvolve(in.buffer(), narrow.buffer(), 3, 3));
    EXPECT_FALSE(ImageFilter::boxConvolve(shortStride, out.buffer(), 3, 3));
    EXPECT_FALSE(ImageFilter::boxConvolve(null, out.buffer(), 3, 3));
    for (size_t x = 0; x < 3; ++x) EXPECT_EQ(out.at(x), 7);
}
