/*
 * Turns and mirrors images by drawing their stored pixels through a transform into a bitmap with
 * one unit per pixel, then putting back the scale and orientation. One path sizes the canvas to
 * the turned image and also serves the flips; the other keeps the frame and lets corners fall
 * outside. The degree versions convert and hand over to the radian ones.
 */
#include "ui/widgets/ImageRotating.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

namespace pos {

using namespace platform;

namespace {

// The pixels as stored, drawn without the orientation's turn.
std::shared_ptr<Image> storedPixels(const Image& image) { return image.withOrientation(ImageOrientation::Up)->withScale(1); }

// Passes a failed drawing on as null, so callers need no check of their own.
std::shared_ptr<Image> wrappedLike(const std::shared_ptr<Image>& made, const Image& like) {
    return made ? made->withScale(like.scale())->withOrientation(like.orientation()) : nullptr;
}

}  // namespace

std::shared_ptr<Image> ImageRotating::rotateInRadians(const Image& image, double radians, bool flipHorizontal,
                                                      bool flipVertical) {
    const double w = image.pixelWidth(), h = image.pixelHeight();
    // These are the sides of the upright box around the turned image. For 100 by 50 pixels at 45
    // degrees both are about 106.07, and the canvas is cut to 106 by 106.
    const double turnedWidth = std::fabs(w * std::cos(radians)) + std::fabs(h * std::sin(radians));
    const double turnedHeight = std::fabs(w * std::sin(radians)) + std::fabs(h * std::cos(radians));
    const double width = std::floor(turnedWidth), height = std::floor(turnedHeight);
    if (width <= 0 || height <= 0) return nullptr;
    auto context = GraphicsContext::makeImageContext(Size{width, height}, false, 1);
    if (!context) return nullptr;
    context->setShouldAntialias(true);
    // The transforms act on the image in reverse order: it is mirrored first, then turned, then
    // moved to the middle. The rectangle drawn is centred on the origin so that both the mirroring
    // and the turn pivot on the image's centre.
    context->translate(turnedWidth / 2, turnedHeight / 2);
    context->rotate(radians);
    context->scale(flipHorizontal ? -1 : 1, flipVertical ? -1 : 1);
    const float halfWidth = static_cast<float>(w) / 2, halfHeight = static_cast<float>(h) / 2;
    context->drawImage(*storedPixels(image), Rect(-halfWidth, -halfHeight, w, h));
    return wrappedLike(context->makeImage(), image);
}

std::shared_ptr<Image> ImageRotating::rotateInRadians(const Image& image, float radians) {
    return rotateInRadians(image, static_cast<double>(radians), false, false);
}

// The float product for 90 degrees is not exactly a quarter turn, but the absolute values are
// added before flooring, so 100 by 50 still becomes 50 by 100.
std::shared_ptr<Image> ImageRotating::rotateInDegrees(const Image& image, float degrees) {
    return rotateInRadians(image, degrees * kRadiansPerDegree);
}

// At angle 0 the canvas is exactly the image's pixel size, and the negated y is the whole effect.
std::shared_ptr<Image> ImageRotating::verticalFlip(const Image& image) { return rotateInRadians(image, 0, false, true); }

std::shared_ptr<Image> ImageRotating::horizontalFlip(const Image& image) { return rotateInRadians(image, 0, true, false); }

std::shared_ptr<Image> ImageRotating::rotateImagePixelsInRadians(const Image& image, float radians) {
    const double w = std::floor(image.size().width * image.scale());
    const double h = std::floor(image.size().height * image.scale());
    if (w <= 0 || h <= 0) return nullptr;
    auto context = GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    if (!context) return nullptr;
    // Moving to the centre, turning and moving back keeps the centre fixed. An upright 100 by 50
    // pixel image turned 90 degrees loses 25 pixels at each end and leaves 25 clear columns on
    // either side.
    context->translate(w / 2, h / 2);
    context->rotate(radians);
    context->translate(-w / 2, -h / 2);
    context->drawImage(*storedPixels(image), Rect(0, 0, w, h));
    return wrappedLike(context->makeImage(), image);
}

std::shared_ptr<Image> ImageRotating::rotateImagePixelsInDegrees(const Image& image, float degrees) {
    return rotateImagePixelsInRadians(image, degrees * kRadiansPerDegree);
}

}  // namespace pos
