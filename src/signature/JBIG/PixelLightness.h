#pragma once
// Whether a signature pixel reads as paper (light) or ink (dark): its grey, 0.3 red + 0.59
// green + 0.11 blue of the colour shown on 0-255, is 96 or more; a transparent pixel is dark.
// Worked out in integers from the premultiplied components as a picture stores them.
#include <cstdint>

namespace pos {

class PixelLightness {
public:
    static bool isLight(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

    // The 0-255 component the grey is taken of: the stored one taken to its colour and back
    // in doubles (as the pixel's colour is defined), which may land one below it; 0 when the
    // pixel is transparent.
    static uint8_t shownComponent(uint8_t premultiplied, uint8_t alpha);
};

}  // namespace pos
