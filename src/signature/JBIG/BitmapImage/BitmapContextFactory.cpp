/*
 * Allocates zeroed pixel memory and wraps it in a drawing context for the caller. Both public
 * makers go through make, which checks the size, undoes a half-finished allocation and logs
 * failures under the name of the calling operation. The context does not free its pixels, so a
 * bitmap made here has to end in release.
 */
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/graphics/Image.h"
#include "signature/JBIG/SignatureLog.h"

namespace pos {

namespace {

constexpr const char* kWithSize = "+[BitmapContextFactory newARGBBitmapContextWithSize:]";
constexpr const char* kWithImage = "+[BitmapContextFactory newARGBBitmapContextWithImage:]";

bool fitsMemory(long width, long height) {
    if (width <= 0 || height <= 0) return false;
    const long maxPixels = std::numeric_limits<int32_t>::max() / 4;
    // Dividing avoids an overflow in width times height. The limit is 536870911 pixels, so a width
    // of 50000 allows a height of up to 10737, and the byte count stays within 32 bits.
    return width <= maxPixels && height <= maxPixels / width;
}

}  // namespace

BitmapContextFactory::Context BitmapContextFactory::make(long width, long height, const char* operation) {
    if (!fitsMemory(width, height)) {
        SignatureLog::debug().log("%s %s", operation, "Could not allocate memory for the bitmap.");
        return nullptr;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    auto* memory = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!memory) {
        SignatureLog::debug().log("%s %s", operation, "Could not allocate memory for the bitmap.");
        return nullptr;
    }
    auto context = platform::BitmapContext::create(memory, int(width), int(height));
    if (!context) {
        // No context took the memory over, so it is freed here.
        std::free(memory);
        SignatureLog::debug().log("%s %s", operation, "Failed to create bitmap!");
    }
    return context;
}

BitmapContextFactory::Context BitmapContextFactory::newARGBBitmapContextWithSize(platform::Size size) {
    // Rounds to nearest: 99.5 becomes 100, while 0.4 becomes 0, which make refuses.
    return make(std::lround(size.width), std::lround(size.height), kWithSize);
}

BitmapContextFactory::Context BitmapContextFactory::newARGBBitmapContextWithImage(const platform::Image& image) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    auto context = make(width, height, kWithImage);
    if (context) context->drawImage(image, platform::Rect(0, 0, width, height));
    return context;
}

void BitmapContextFactory::release(Context context) {
    if (!context) return;
    // The pointer is fetched while the context still exists, and the memory is freed only once
    // nothing refers to it.
    uint8_t* memory = context->data();
    context.reset();
    std::free(memory);
}

}  // namespace pos
