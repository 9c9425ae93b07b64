/*
 * Resizes by redrawing: the current image is drawn into a new context of the wanted size, and the
 * bitmap then takes that context over. The drawing has to come before setContext, which frees the
 * old pixels. When the context or the image is missing, the bitmap stays as it was.
 */
#include "signature/JBIG/BitmapImage/BitmapScaleManipulator.h"

#include <algorithm>

#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

namespace pos {

void BitmapScaleManipulator::setSize(BitmapPoint size) {
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(platform::Size{double(size.x), double(size.y)});
    auto image = bitmapContext_.CGImage();
    if (!context || !image) return;
    context->drawImage(*image, platform::Rect(0, 0, double(size.x), double(size.y)));
    bitmapContext_.setContext(std::move(context));
}

void BitmapScaleManipulator::setSizeFittingFrame(BitmapPoint frame) { drawScaled(frame, false); }

void BitmapScaleManipulator::setSizeFillingFrame(BitmapPoint frame) { drawScaled(frame, true); }

void BitmapScaleManipulator::drawScaled(BitmapPoint frame, bool fill) {
    const BitmapPoint size = bitmapContext_.bitmapSize();
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(platform::Size{double(frame.x), double(frame.y)});
    auto image = bitmapContext_.CGImage();
    if (!context || !image || size.x == 0 || size.y == 0) return;
    const float ratioY = float(frame.y) / float(size.y), ratioX = float(frame.x) / float(size.x);
    // The smaller ratio keeps the whole picture inside the frame, the larger leaves no gap. For
    // 200 x 100 in a 100 x 100 frame the ratios are 0.5 across and 1 down: fitting draws 100 x 50
    // at (0, 25), filling draws 200 x 100 at (-50, 0).
    const double k = fill ? std::max(ratioY, ratioX) : std::min(ratioY, ratioX);
    const double width = double(size.x) * k, height = double(size.y) * k;
    context->drawImage(*image, platform::Rect(double(frame.x) / 2 - width / 2, double(frame.y) / 2 - height / 2,
                                              width, height));
    bitmapContext_.setContext(std::move(context));
}

}  // namespace pos
