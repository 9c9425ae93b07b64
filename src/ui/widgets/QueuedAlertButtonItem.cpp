/*
 * Draws the button first, then a grey separator down its right edge when defaultRightLineVisible
 * is set, so that neighbouring buttons look divided.
 */
#include "ui/widgets/QueuedAlertButtonItem.h"

namespace pos {

void QueuedAlertButtonItem::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
    Button::drawRect(context, rect);
    if (!defaultRightLineVisible) return;
    const platform::Rect b = bounds();
    context.setStrokeColor(platform::Color::rgb(0.671, 0.675, 0.694));
    context.setLineWidth(1);
    context.moveTo({b.width(), 0});
    context.addLineTo({b.width(), b.height()});
    context.strokePath();
}

}  // namespace pos
