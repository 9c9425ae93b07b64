/*
 * Crops and scales images by working on their stored pixels, then putting the scale and
 * orientation back on the result. The scaling calls all end in scaleToFillSize, which does the
 * drawing; the fit and cover variants just work out a size for it. Sizes are given in points as
 * the image is seen, while drawing is done in whole pixels.
 */
#include "ui/widgets/ImageResizing.h"

#include <cmath>
#include <utility>

#include "platform/graphics/GraphicsContext.h"

namespace pos {

using namespace platform;

namespace {

// The negated comparisons make a NaN side count as empty too, which a plain <= 0 test would let
// through.
bool isEmptySize(Size s) { return !(s.width > 0) || !(s.height > 0); }

}  // namespace

// These four orientations show the stored pixels with a quarter turn, so their stored width is the
// height seen on screen, and the reverse.
bool ImageResizing::isSideTurned(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// A crop larger than the image gives negative origins in the centred and right or bottom modes: a
// width of 120 centred in 100 starts at -10.
Point ImageResizing::cropOrigin(Size image, Size crop, int mode) {
    const double W = image.width, H = image.height, w = crop.width, h = crop.height;
    switch (mode) {
        case TopCenter: return {(W - w) / 2, 0};
        case TopRight: return {W - w, 0};
        case BottomLeft: return {0, H - h};
        case BottomCenter: return {(W - w) / 2, H - h};
        case BottomRight: return {W - w, H - h};
        case LeftCenter: return {0, (H - h) / 2};
        case RightCenter: return {W - w, (H - h) / 2};
        case Center: return {(W - w) / 2, (H - h) / 2};
        default: return {0, 0};
    }
}

std::shared_ptr<Image> ImageResizing::cropToSize(const Image& image, Size size, int mode) {
    Point origin = cropOrigin(image.size(), size, mode);
    if (isSideTurned(image.orientation())) std::swap(origin.x, origin.y);
    const double s = image.scale();
    // The crop rectangle is in pixels, hence the factor s. For an upright 100 by 80 point image at
    // scale 2, a centred 40 by 40 crop starts at (30, 20) and cuts the pixels at (60, 40), 80 by
    // 80.
    auto part = image.cropped(Rect(origin.x * s, origin.y * s, size.width * s, size.height * s));
    return part ? part->withScale(s)->withOrientation(image.orientation()) : nullptr;
}

std::shared_ptr<Image> ImageResizing::scaleByFactor(const Image& image, float factor) {
    const Size size = image.size();
    return scaleToFillSize(image, Size{size.width * factor, size.height * factor});
}

// A mode other than fit or cover, known or not, stretches.
std::shared_ptr<Image> ImageResizing::scaleToSize(const Image& image, Size size, int mode) {
    if (mode == ScaleFit) return scaleToFitSize(image, size);
    if (mode == ScaleCover) return scaleToCoverSize(image, size);
    return scaleToFillSize(image, size);
}

std::shared_ptr<Image> ImageResizing::scaleToFillSize(const Image& image, Size size) {
    // Part pixels are cut off: 50.3 points at scale 2 become 100 pixels. A result under one pixel
    // on either side ends as null below.
    double width = std::floor(size.width * image.scale()), height = std::floor(size.height * image.scale());
    // The canvas must lie the way the stored pixels do. An image turned right and wanted at 100 by
    // 50 is drawn on 50 by 100, and the orientation put back at the end turns it to 100 by 50.
    if (isSideTurned(image.orientation())) std::swap(width, height);
    if (width <= 0 || height <= 0 || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return nullptr;
    auto context = GraphicsContext::makeImageContext(Size{width, height}, false, 1);
    if (!context) return nullptr;
    context->setShouldAntialias(true);
    // The stored pixels are stretched; the result keeps the receiver's turn.
    context->drawImage(*image.withOrientation(ImageOrientation::Up)->withScale(1), Rect(0, 0, width, height));
    auto made = context->makeImage();
    return made ? made->withScale(image.scale())->withOrientation(image.orientation()) : nullptr;
}

std::shared_ptr<Image> ImageResizing::scaleToFitSize(const Image& image, Size box) {
    const Size size = image.size();
    if (isEmptySize(size) || isEmptySize(box)) return nullptr;
    const double W = size.width, H = size.height;
    double width, height;
    // The longer side of the image is matched to the box first, and the checks below correct it if
    // the other side sticks out. A 200 by 100 image in a 100 by 30 box starts as 100 by 50, then
    // becomes 60 by 30. A very thin image can floor to a zero side and give null.
    if (W > H) {
        width = box.width;
        height = H * box.width / W;
    } else {
        height = box.height;
        width = W * box.height / H;
    }
    width = std::floor(width);
    if (width > box.width) {
        width = std::floor(box.width);
        height = H * box.width / W;
    }
    height = std::floor(height);
    if (height > box.height) {
        height = std::floor(box.height);
        width = std::floor(W * box.height / H);
    }
    return scaleToFillSize(image, Size{width, height});
}

std::shared_ptr<Image> ImageResizing::scaleToCoverSize(const Image& image, Size box) {
    const Size size = image.size();
    if (isEmptySize(size) || isEmptySize(box)) return nullptr;
    const double W = size.width, H = size.height;
    const double rw = box.width / W, rh = box.height / H;
    // The larger ratio wins, so neither side falls short of the box before flooring. A 200 by 100
    // image over 50 by 50 gives 100 by 50; the overhang is not cropped here.
    const Size cover = rh > rw ? Size{std::floor(W * box.height / H), std::floor(box.height)}
                               : Size{std::floor(box.width), std::floor(H * box.width / W)};
    return scaleToFillSize(image, cover);
}

}  // namespace pos
