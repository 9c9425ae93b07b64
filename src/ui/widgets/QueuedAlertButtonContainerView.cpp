/*
 * Draws the scroll view first, then a grey line of width 1 along its top edge when
 * defaultTopLineVisible is set.
 */
#include "ui/widgets/QueuedAlertButtonContainerView.h"

namespace pos {

void QueuedAlertButtonContainerView::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
    ScrollView::drawRect(context, rect);
    if (!defaultTopLineVisible) return;
    context.setStrokeColor(platform::Color::rgb(0.671, 0.675, 0.694));
    context.setLineWidth(1);
    context.moveTo({0, 0});
    context.addLineTo({bounds().width(), 0});
    context.strokePath();
}

}  // namespace pos
