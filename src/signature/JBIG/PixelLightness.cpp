#include "signature/JBIG/PixelLightness.h"

#include <array>

namespace pos {

namespace {

constexpr int kLightGreyTimes100 = 9600;

using ShownComponents = std::array<std::array<uint8_t, 256>, 256>;  // [alpha][premultiplied]

uint8_t shownInDoubles(uint8_t premultiplied, uint8_t alpha) {
    if (alpha == 0) return 0;
    const double opacity = alpha / 255.0;
    const double colour = premultiplied / 255.0 / opacity;
    return uint8_t(int(colour * 255 * opacity));
}

const ShownComponents& shownComponents() {
    static const ShownComponents table = [] {
        ShownComponents made{};
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int value = 0; value < 256; ++value) made[alpha][value] = shownInDoubles(uint8_t(value), uint8_t(alpha));
        return made;
    }();
    return table;
}

}  // namespace

uint8_t PixelLightness::shownComponent(uint8_t premultiplied, uint8_t alpha) {
    return shownComponents()[alpha][premultiplied];
}

bool PixelLightness::isLight(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    const auto& shown = shownComponents()[alpha];
    const int r = shown[red], g = shown[green], b = shown[blue];
    // 30 r + 59 g + 11 b is the grey times 100 exactly. Away from 96 the grey summed in
    // doubles falls on the same side; at exactly 96 that sum may come out just below it, and
    // that sum has always decided.
    const int grey = 30 * r + 59 * g + 11 * b;
    if (grey != kLightGreyTimes100) return grey > kLightGreyTimes100;
    return int(0.3 * r + 0.59 * g + 0.11 * b) >= 96;
}

}  // namespace pos
