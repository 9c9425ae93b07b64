/*
 * Only the half-black fill in drawRect dims the screen: the window itself is clear and not opaque,
 * so fading its alpha fades the dimming as a whole.
 */
#include "ui/widgets/QueuedAlertBackgroundWindow.h"

namespace pos {

QueuedAlertBackgroundWindow::QueuedAlertBackgroundWindow(const platform::Rect& frame) : Window(frame) {
    setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    setOpaque(false);
    setBackgroundColor(platform::Color::clearColor());
    windowLevel = levelAlert - 1;
}

void QueuedAlertBackgroundWindow::drawRect(platform::GraphicsContext& context, const platform::Rect& /*rect*/) {
    context.setFillColor(platform::Color::white(0, 0.5));
    context.fillRect(bounds());
}

}  // namespace pos
