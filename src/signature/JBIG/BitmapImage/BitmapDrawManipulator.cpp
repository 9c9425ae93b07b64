/*
 * Draws an image or an ellipse into the bitmap's current context, converting rectangles measured
 * from the top edge to the context's bottom-based coordinates. Save and restore keep the changes
 * to the context's state from reaching later drawing, and the bitmap is then marked as needing an
 * update.
 */
#include "signature/JBIG/BitmapImage/BitmapDrawManipulator.h"

namespace pos {

void BitmapDrawManipulator::drawImage(const platform::Image& image, const platform::Rect& frame) {
    platform::BitmapContext* context = bitmapContext_.context();
    if (!context) return;
    const double height = context->height();
    context->save();
    context->drawImage(image, platform::Rect(frame.origin.x, height - (frame.origin.y + frame.size.height),
                                             frame.size.width, frame.size.height));
    context->restore();
    bitmapContext_.setNeedsUpdate(true);
}

void BitmapDrawManipulator::drawEllipseInFrame(const platform::Rect& frame, const platform::Color& color) {
    platform::BitmapContext* context = bitmapContext_.context();
    if (!context) return;
    context->save();
    // Together with the translation this maps y to height - y: in a bitmap 100 high, 10 becomes
    // 90.
    context->scale(1, -1);
    context->translate(0, -double(context->height()));
    context->fillEllipse(frame, color);
    context->restore();
    bitmapContext_.setNeedsUpdate(true);
}

}  // namespace pos
