/*
 * Draws the bitmap's current image, turned, into a new context sized to the box around the turned
 * picture. turnedSize finds that box from the four corners and rotatedContext does the drawing.
 * The two public methods differ in what becomes of the result: rotate gives the context to the
 * bitmap, while imageByRotating takes an image from it and releases it.
 */
#include "signature/JBIG/BitmapImage/BitmapRotationManipulator.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Image.h"

namespace pos {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr float kDegreesPerRadian = 57.29578f;

float degreesOf(double y, double x) { return float(std::atan2(y, x)) * kDegreesPerRadian; }

platform::Point onCircle(double degrees, double radius) {
    return {std::cos(degrees * kRadiansPerDegree) * radius, std::sin(degrees * kRadiansPerDegree) * radius};
}

// The whole-number size of the rectangle w x h turned by the angle.
platform::Size turnedSize(double w, double h, double degrees) {
    const double radius = std::hypot(w / 2, h / 2);
    const float corners[4] = {degreesOf(h / 2, w / 2), degreesOf(h / 2, -w / 2), degreesOf(-h / 2, -w / 2),
                              degreesOf(-h / 2, w / 2)};
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (float corner : corners) {
        // A corner keeps its distance from the centre while its angle changes. A 10 x 10 picture
        // at 45 degrees spans 14.14 both ways, which is cut to 14 x 14.
        const platform::Point p = onCircle(corner + degrees, radius);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {std::trunc(maxX - minX), std::trunc(maxY - minY)};
}

}  // namespace

BitmapContextFactory::Context BitmapRotationManipulator::rotatedContext(double degrees) {
    const BitmapPoint size = bitmapContext_.bitmapSize();
    auto image = bitmapContext_.CGImage();
    if (!image) return nullptr;
    const double w = double(size.x), h = double(size.y);
    const platform::Size turned = turnedSize(w, h, degrees);
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(turned);
    if (!context) return nullptr;
    const double radius = std::hypot(turned.width / 2, turned.height / 2);
    // Where the new bitmap's centre lands when turned about the origin; the translation below
    // brings it back. With a new size of 20 x 40 and 90 degrees, the centre (10, 20) lands on
    // (-20, 10), so the shift is (30, 10).
    const platform::Point p = onCircle(degrees + degreesOf(turned.height / 2, turned.width / 2), radius);
    context->save();
    context->translate(std::round(float(turned.width / 2 - p.x)), std::round(float(turned.height / 2 - p.y)));
    context->rotate(degrees * kRadiansPerDegree);
    context->drawImage(*image, platform::Rect(turned.width / 2 - w / 2, turned.height / 2 - h / 2, w, h));
    context->restore();
    return context;
}

void BitmapRotationManipulator::rotate(double degrees) {
    if (degrees == 0) return;
    // Without a new context the bitmap keeps its present contents.
    if (auto context = rotatedContext(degrees)) bitmapContext_.setContext(std::move(context));
}

std::shared_ptr<platform::Image> BitmapRotationManipulator::imageByRotating(double degrees) {
    if (degrees == 0) return bitmapContext_.CGImage();
    auto context = rotatedContext(degrees);
    if (!context) return nullptr;
    auto image = context->makeImage();
    // No BitmapRep takes over this context's memory, so it is handed back here, after the image
    // has been made.
    BitmapContextFactory::release(std::move(context));
    return image;
}

}  // namespace pos
