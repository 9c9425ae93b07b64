/*
 * Crops by drawing: the current picture is drawn, shifted, into a new bitmap of the frame's size,
 * and what falls outside is lost. The in-place crops then hand the new context to the bitmap,
 * while croppedImageWithFrame takes an image from it and releases it. When the picture or the new
 * bitmap cannot be made, the current bitmap stays as it is.
 */
#include "signature/JBIG/BitmapImage/BitmapCropManipulator.h"

#include <cmath>

#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

namespace pos {

namespace {

// A new bitmap of the frame's size holding the image drawn at the given rectangle.
BitmapContextFactory::Context drawnPart(const platform::Rect& frame, const platform::Image& image,
                                        const platform::Rect& at, bool ellipse) {
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(frame.size);
    if (!context) return nullptr;
    // The clip must come before the drawing; pixels outside the ellipse keep the transparent black
    // of a new bitmap.
    if (ellipse) context->clipToEllipse(platform::Rect(0, 0, frame.size.width, frame.size.height));
    context->drawImage(image, at);
    return context;
}

}  // namespace

// Turns a frame measured from the top into the shifted position of the whole picture, measured
// from the bottom. For a 200 by 100 bitmap and a frame at (20, 10) of 50 by 30, the picture goes
// to (-20, -60), since 100 - (10 + 30) = 60.
platform::Rect BitmapCropManipulator::topOrigin(const platform::Rect& frame) const {
    const BitmapPoint size = bitmapContext_.bitmapSize();
    return platform::Rect(-frame.origin.x, -(double(size.y) - (frame.origin.y + frame.size.height)), double(size.x),
                          double(size.y));
}

void BitmapCropManipulator::cropFrame(const platform::Rect& frame) {
    const BitmapPoint size = bitmapContext_.bitmapSize();
    auto image = bitmapContext_.CGImage();
    if (!image) return;
    auto at = platform::Rect(-frame.origin.x, -frame.origin.y, double(size.x), double(size.y));
    if (auto context = drawnPart(frame, *image, at, false)) bitmapContext_.setContext(std::move(context));
}

void BitmapCropManipulator::cropTopFrame(const platform::Rect& frame) {
    auto image = bitmapContext_.CGImage();
    if (!image) return;
    if (auto context = drawnPart(frame, *image, topOrigin(frame), false)) bitmapContext_.setContext(std::move(context));
}

void BitmapCropManipulator::cropTopEllipse(const platform::Rect& frame) {
    // Truncated first so that the shift, the ellipse and the bitmap agree on whole pixels: a width
    // of 50.7 becomes 50, where the factory would round it to 51.
    const platform::Rect whole(std::trunc(frame.origin.x), std::trunc(frame.origin.y), std::trunc(frame.size.width),
                               std::trunc(frame.size.height));
    auto image = bitmapContext_.CGImage();
    if (!image) return;
    if (auto context = drawnPart(whole, *image, topOrigin(whole), true)) bitmapContext_.setContext(std::move(context));
}

std::shared_ptr<platform::Image> BitmapCropManipulator::croppedImageWithFrame(const platform::Rect& frame) {
    const BitmapPoint size = bitmapContext_.bitmapSize();
    auto image = bitmapContext_.CGImage();
    if (!image) return nullptr;
    auto at = platform::Rect(-frame.origin.x, -frame.origin.y, double(size.x), double(size.y));
    auto context = drawnPart(frame, *image, at, false);
    if (!context) return nullptr;
    auto cropped = context->makeImage();
    // Dropping the pointer alone would leave the pixel memory allocated.
    BitmapContextFactory::release(std::move(context));
    return cropped;
}

}  // namespace pos
