// The light/dark decision in integers against the colour and grey worked out in doubles,
// over every stored component and alpha and every colour at full opacity.
#include "signature/JBIG/PixelLightness.h"

#include <gtest/gtest.h>

#include <random>

using pos::PixelLightness;

namespace {

// The colour component a premultiplied one stands for, back on 0-255, in doubles.
int shownInDoubles(int premultiplied, int alpha) {
    if (alpha == 0) return 0;
    const double opacity = alpha / 255.0;
    return int(premultiplied / 255.0 / opacity * 255 * opacity);
}

bool lightInDoubles(int red, int green, int blue, int alpha) {
    const double grey = 0.3 * shownInDoubles(red, alpha) + 0.59 * shownInDoubles(green, alpha) +
                        0.11 * shownInDoubles(blue, alpha);
    return int(grey) >= 96;
}

}  // namespace

TEST(PixelLightness, ShownComponentIsTheOneWorkedOutInDoubles) {
    int belowStored = 0;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int value = 0; value < 256; ++value) {
            const int shown = PixelLightness::shownComponent(uint8_t(value), uint8_t(alpha));
            ASSERT_EQ(shown, shownInDoubles(value, alpha)) << "value " << value << " alpha " << alpha;
            belowStored += alpha > 0 && shown != value ? 1 : 0;
        }
    EXPECT_GT(belowStored, 0);  // the round trip in doubles does lose one now and then
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(PixelLightness::shownComponent(uint8_t(value), 255), value);
}

// Opaque pixels show their stored components, so this covers every grey the decision meets,
// the sums of exactly 96.00 that doubles round below 96 among them.
TEST(PixelLightness, EveryOpaqueColourIsDecidedAsInDoubles) {
    int exactlyOnTheLine = 0;
    for (int red = 0; red < 256; ++red)
        for (int green = 0; green < 256; ++green)
            for (int blue = 0; blue < 256; ++blue) {
                const bool light = PixelLightness::isLight(uint8_t(red), uint8_t(green), uint8_t(blue), 255);
                if (light != lightInDoubles(red, green, blue, 255))
                    FAIL() << "red " << red << " green " << green << " blue " << blue;
                exactlyOnTheLine += 30 * red + 59 * green + 11 * blue == 9600 ? 1 : 0;
            }
    EXPECT_GT(exactlyOnTheLine, 0);
}

TEST(PixelLightness, TranslucentPixelsAreDecidedAsInDoubles) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 500000; ++i) {
        const int alpha = byte(random);
        const int red = byte(random) * alpha / 255, green = byte(random) * alpha / 255, blue = byte(random) * alpha / 255;
        ASSERT_EQ(PixelLightness::isLight(uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)),
                  lightInDoubles(red, green, blue, alpha))
            << red << " " << green << " " << blue << " " << alpha;
    }
    EXPECT_FALSE(PixelLightness::isLight(255, 255, 255, 0));  // transparent reads as black
    EXPECT_TRUE(PixelLightness::isLight(128, 128, 128, 128));  // half-covered white, grey 127
}
