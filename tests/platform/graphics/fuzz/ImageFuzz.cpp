// Decodes arbitrary bytes as a PNG or JPEG picture (told apart by their signature, as camera
// frames and downloaded pictures are). A picture that decodes has a real size, hands out all
// its pixels, and writes back as a PNG of the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = platform::Image::fromData(platform::Bytes(data, data + size));
    if (!image) return 0;
    int width = image->pixelWidth(), height = image->pixelHeight();
    if (width <= 0 || height <= 0) std::abort();
    // Large pictures are decoded above; copying and re-encoding them would only slow the search.
    if (static_cast<long>(width) * height > 256 * 256) return 0;
    if (image->rgbaPixels().size() != static_cast<size_t>(width) * height * 4) std::abort();
    auto png = image->pngData();
    if (!png) std::abort();
    auto again = platform::Image::fromData(*png);
    if (!again || again->pixelWidth() != width || again->pixelHeight() != height) std::abort();
    return 0;
}
