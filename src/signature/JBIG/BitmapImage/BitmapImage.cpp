/*
 * Makes bitmaps over contexts from BitmapContextFactory and edits them pixel by pixel through the
 * raw access of BitmapRep. Raw pixels are handled as red, green, blue and alpha bytes with the
 * colours premultiplied; getPixelAtPoint and setPixel convert between these and plain components
 * from 0 to 1. Cropping, scaling, rotating and drawing go to four manipulators, which are built
 * together on first use and all work on this same bitmap.
 */
#include "signature/JBIG/BitmapImage/BitmapImage.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapAssertion.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

namespace pos {

// The four manipulators, in the order an operation is looked up.
struct BitmapImage::Manipulators {
    // Each manipulator keeps a reference to the bitmap that owns this struct, so none may be used
    // after that bitmap is gone.
    explicit Manipulators(BitmapRep& rep) : crop(rep), scale(rep), rotation(rep), draw(rep) {}
    BitmapCropManipulator crop;
    BitmapScaleManipulator scale;
    BitmapRotationManipulator rotation;
    BitmapDrawManipulator draw;
};

namespace {

bool inUnitRange(double value) { return value >= 0 && value <= 1; }

// Rounds to nearest, so 0.5 gives 128. The value must lie in 0..1 to fit a byte.
uint8_t scaledByte(double value) { return static_cast<uint8_t>(std::lround(value * 255)); }

}  // namespace

std::unique_ptr<BitmapImage> BitmapImage::bitmapImageWithImage(const platform::Image& image) {
    auto context = BitmapContextFactory::newARGBBitmapContextWithImage(image);
    if (!context) return nullptr;
    std::unique_ptr<BitmapImage> bitmap(new BitmapImage(std::move(context)));
    bitmap->CGImage();
    return bitmap;
}

std::unique_ptr<BitmapImage> BitmapImage::bitmapImageWithCGSize(platform::Size size) {
    // Truncating first turns 99.9 into 99, where the factory would round to 100; 0.9 becomes 0 and
    // gives null. Negative sizes are refused by the factory.
    const auto width = static_cast<int64_t>(size.width), height = static_cast<int64_t>(size.height);
    if (width == 0 || height == 0) return nullptr;
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(platform::Size{double(width), double(height)});
    if (!context) return nullptr;
    return std::unique_ptr<BitmapImage>(new BitmapImage(std::move(context)));
}

// Defined here because the header only declares Manipulators, and the unique pointer needs the
// full type to delete it.
BitmapImage::~BitmapImage() = default;

BitmapPixel BitmapImage::getPixelAtPoint(BitmapPoint point) const {
    uint8_t raw[4];
    getRawPixel(raw, point);
    const double alpha = raw[3] / 255.0;
    // Dividing by alpha undoes the premultiplication: raw red 64 with raw alpha 128 gives 0.5.
    return {raw[0] / 255.0 / alpha, raw[1] / 255.0 / alpha, raw[2] / 255.0 / alpha, alpha};
}

void BitmapImage::setPixel(const BitmapPixel& pixel, BitmapPoint point) {
    // A component that is not a number fails these comparisons too, so a pixel read at alpha 0
    // cannot be written back; setBrightness skips such pixels.
    BitmapAssertion::require(inUnitRange(pixel.red) && inUnitRange(pixel.green) && inUnitRange(pixel.blue) &&
                                 inUnitRange(pixel.alpha),
                             "Pixel color must range from 0 to 1.");
    // The reverse of getPixelAtPoint: red 0.5 at alpha 0.5 is stored as 64, with an alpha byte of
    // 128.
    const uint8_t raw[4] = {scaledByte(pixel.red * pixel.alpha), scaledByte(pixel.green * pixel.alpha),
                            scaledByte(pixel.blue * pixel.alpha), scaledByte(pixel.alpha)};
    setRawPixel(raw, point);
}

std::shared_ptr<platform::Image> BitmapImage::image() { return CGImage(); }

void BitmapImage::invertColors() {
    const BitmapPoint size = bitmapSize();
    for (int64_t y = 0; y < size.y; ++y)
        for (int64_t x = 0; x < size.x; ++x) {
            uint8_t raw[4];
            getRawPixel(raw, {x, y});
            for (int i = 0; i < 3; ++i) raw[i] = 255 - raw[i];
            setRawPixel(raw, {x, y});
        }
}

void BitmapImage::setQuality(double quality) {
    BitmapAssertion::require(inUnitRange(quality), "Quality must be between 0 and 1.");
    if (quality == 1) return;
    const BitmapPoint size = bitmapSize();
    // At quality 0.25 a 100 by 40 bitmap shrinks to 25 by 10 and is then scaled back. The original
    // size is kept in a local because the first setSize changes what bitmapSize returns. At 0.02
    // the height of 0.8 truncates to 0.
    const BitmapPoint reduced{static_cast<int64_t>(double(size.x) * quality),
                              static_cast<int64_t>(double(size.y) * quality)};
    // A bitmap of no pixels cannot be made: the picture is then left as it is.
    if (reduced.x == 0 || reduced.y == 0) return;
    setSize(reduced);
    setSize(size);
}

void BitmapImage::setBrightness(double brightness) {
    BitmapAssertion::require(brightness >= 0 && brightness <= 2, "Brightness must be between 0 and 2.");
    const BitmapPoint size = bitmapSize();
    for (int64_t y = 0; y < size.y; ++y)
        for (int64_t x = 0; x < size.x; ++x) {
            BitmapPixel pixel = getPixelAtPoint({x, y});
            if (pixel.alpha == 0) continue;  // no colour to brighten
            // The limit keeps setPixel from aborting: 0.8 at brightness 1.5 would be 1.2 and is
            // stored as 1.
            pixel.red = std::min(1.0, pixel.red * brightness);
            pixel.green = std::min(1.0, pixel.green * brightness);
            pixel.blue = std::min(1.0, pixel.blue * brightness);
            setPixel(pixel, {x, y});
        }
}

// Draws the picture over the whole of a new bitmap with its own pixels, so later edits to one do
// not show in the other. Null when either the bitmap or the picture cannot be made.
std::unique_ptr<BitmapImage> BitmapImage::copy() {
    const BitmapPoint size = bitmapSize();
    auto copied = bitmapImageWithCGSize(platform::Size{double(size.x), double(size.y)});
    auto picture = CGImage();
    if (!copied || !picture) return nullptr;
    copied->drawImage(*picture, platform::Rect(0, 0, double(size.x), double(size.y)));
    return copied;
}

// Built on first use, so a bitmap used only for pixel access never makes them. The reference
// returned is good for as long as the bitmap lives.
BitmapImage::Manipulators& BitmapImage::baseClasses() {
    if (!baseClasses_) baseClasses_ = std::make_unique<Manipulators>(*this);
    return *baseClasses_;
}

BitmapCropManipulator& BitmapImage::crop() { return baseClasses().crop; }
BitmapScaleManipulator& BitmapImage::scale() { return baseClasses().scale; }
BitmapRotationManipulator& BitmapImage::rotation() { return baseClasses().rotation; }
BitmapDrawManipulator& BitmapImage::draw() { return baseClasses().draw; }

}  // namespace pos
