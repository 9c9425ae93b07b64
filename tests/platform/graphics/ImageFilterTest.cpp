// Box convolution: flat areas stay exact, edges repeat, every pixel is the weighted sum of its
// box however wide, and unusable buffers or kernels are refused without touching the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

namespace {

// The box's 16.16 weights, one over the taps each, the remainder adding one to the taps
// nearest the centre (centre, behind, ahead, ...): they add up to exactly one.
std::vector<uint64_t> boxWeights(unsigned taps) {
    std::vector<uint64_t> weights(taps, 65536 / taps);
    unsigned remainder = 65536 - static_cast<unsigned>(weights[0]) * taps;
    for (unsigned i = 0; i < remainder; ++i) {
        const unsigned offset = (i + 1) / 2;
        ++weights[i % 2 == 0 ? taps / 2 + offset : taps / 2 - offset];
    }
    return weights;
}

// One pass by the definition: each tap's pixel times its weight, the edge pixel repeating,
// rounded to the nearest.
std::vector<uint8_t> boxPass(const std::vector<uint8_t>& in, size_t w, size_t h, size_t stride, unsigned taps,
                             bool across) {
    std::vector<uint8_t> out(in);
    const auto weights = boxWeights(taps);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 4; ++c) {
                uint64_t sum = 0;
                for (unsigned t = 0; t < taps; ++t) {
                    const long offset = static_cast<long>(t) - static_cast<long>(taps / 2);
                    const long sx = across ? std::clamp(static_cast<long>(x) + offset, 0L, static_cast<long>(w) - 1) : static_cast<long>(x);
                    const long sy = across ? static_cast<long>(y) : std::clamp(static_cast<long>(y) + offset, 0L, static_cast<long>(h) - 1);
                    sum += weights[t] * in[static_cast<size_t>(sy) * stride + static_cast<size_t>(sx) * 4 + c];
                }
                out[y * stride + x * 4 + c] = static_cast<uint8_t>(std::min<uint64_t>(255, (sum + 32768) >> 16));
            }
    return out;
}

}  // namespace

TEST(ImageFilterTest, EveryPixelIsTheWeightedSumOfItsBox) {
    struct Case {
        size_t width, height, stridePixels;
        unsigned kernelHeight, kernelWidth;
    };
    // Boxes narrower and wider than the picture, with and without row padding, and widths
    // whose weights leave no remainder (1) or one on either side of the centre. Only a wide box
    // within a larger picture has a remainder of many taps (88 of 101) sliding over pixels
    // that differ.
    const Case cases[] = {{9, 7, 9, 3, 3}, {5, 4, 7, 19, 19}, {1, 6, 1, 5, 7}, {13, 1, 16, 1, 9},
                          {40, 30, 41, 9, 15}, {3, 3, 3, 29, 1}, {17, 11, 17, 7, 5}, {140, 130, 140, 101, 101}};
    std::mt19937 random(11);
    for (const auto& c : cases) {
        const size_t stride = c.stridePixels * 4;
        std::vector<uint8_t> in(stride * c.height);
        for (auto& value : in) value = static_cast<uint8_t>(random());
        std::vector<uint8_t> out(in.size(), 0xAB);
        ASSERT_TRUE(ImageFilter::boxConvolve({in.data(), c.height, c.width, stride}, {out.data(), c.height, c.width, stride},
                                             c.kernelHeight, c.kernelWidth));
        const auto expected = boxPass(boxPass(in, c.width, c.height, stride, c.kernelWidth, true), c.width, c.height,
                                      stride, c.kernelHeight, false);
        for (size_t y = 0; y < c.height; ++y)
            for (size_t x = 0; x < c.width * 4; ++x)
                ASSERT_EQ(out[y * stride + x], expected[y * stride + x])
                    << c.width << "x" << c.height << " box " << c.kernelWidth << "x" << c.kernelHeight << " at " << x / 4
                    << "," << y << " channel " << x % 4;
    }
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
