#pragma once
// Convolutions over 8-bit four-channel pixel buffers. A box is summed with running sums, so it
// costs the same whatever its width: a full-screen blur runs on the main loop while an alert
// opens, where a multiply per tap and pixel took a tenth of a second.
#include "platform/graphics/ImageBuffer.h"

namespace platform {

class ImageFilter {
public:
    // Averages every channel over a kernelWidth x kernelHeight box centred on each pixel;
    // pixels beyond the edge repeat the edge pixel. Kernel sides must be odd; source and
    // destination have the same size and may not overlap. False when the buffers or the
    // kernel are unusable (destination untouched).
    [[nodiscard]] static bool boxConvolve(const ImageBuffer& source, const ImageBuffer& destination,
                                          unsigned kernelHeight, unsigned kernelWidth);
};

}  // namespace platform
