/*
 * Assigns the given values to the view's layer without checking or clamping them; the three calls
 * write separate properties, so they can come in any order, and a repeated call overwrites its
 * earlier values.
 */
#include "ui/widgets/ViewLayerEffects.h"

#include "platform/ui/Layer.h"

namespace pos {

using namespace platform;

void ViewLayerEffects::setCornerRadius(View& view, double radius) { view.layer()->cornerRadius = radius; }

void ViewLayerEffects::setBorder(View& view, const Color& color, double width) {
    view.layer()->borderColor = color;
    view.layer()->borderWidth = width;
}

void ViewLayerEffects::setShadow(View& view, const Color& color, double opacity, Size offset, double blurRadius) {
    auto& layer = *view.layer();
    layer.shadowColor = color;
    layer.shadowOpacity = static_cast<float>(opacity);
    layer.shadowOffset = offset;
    layer.shadowRadius = blurRadius;
}

}  // namespace pos
