/*
 * Scales images by way of a temporary BitmapImage: one is made from the source, resized, and asked
 * for its image. The three scaling methods differ just in which resize they call. Since the bitmap
 * is made anew in each call, scaling one source several times does not add up losses from earlier
 * results.
 */
#include "signature/JBIG/BitmapImage/ImageBitmapCategory.h"

#include <cmath>

#include "platform/graphics/Image.h"

namespace pos {

namespace {

// Halves go away from zero: 99.5 becomes 100, and a side below 0.5 becomes 0.
BitmapPoint rounded(platform::Size size) { return {std::llround(size.width), std::llround(size.height)}; }

}  // namespace

std::unique_ptr<BitmapImage> ImageBitmapCategory::bitmapImage(const platform::Image& image) {
    return BitmapImage::bitmapImageWithImage(image);
}

std::shared_ptr<platform::Image> ImageBitmapCategory::imageFromImageBitmapRep(BitmapImage& bitmap) {
    return bitmap.image();
}

std::shared_ptr<platform::Image> ImageBitmapCategory::imageByScalingToSize(const platform::Image& image,
                                                                           platform::Size size) {
    auto bitmap = bitmapImage(image);
    if (!bitmap) return nullptr;
    bitmap->setSize(rounded(size));
    return bitmap->image();
}

std::shared_ptr<platform::Image> ImageBitmapCategory::imageFittingFrame(const platform::Image& image,
                                                                        platform::Size frame) {
    auto bitmap = bitmapImage(image);
    if (!bitmap) return nullptr;
    bitmap->setSizeFittingFrame(rounded(frame));
    return bitmap->image();
}

std::shared_ptr<platform::Image> ImageBitmapCategory::imageFillingFrame(const platform::Image& image,
                                                                        platform::Size frame) {
    auto bitmap = bitmapImage(image);
    if (!bitmap) return nullptr;
    bitmap->setSizeFillingFrame(rounded(frame));
    return bitmap->image();
}

}  // namespace pos
