#pragma once
// A view's corner radius, border and shadow set through its layer, one call each.
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace pos {

class ViewLayerEffects {
public:
    static void setCornerRadius(platform::View& view, double radius);
    static void setBorder(platform::View& view, const platform::Color& color, double width);
    static void setShadow(platform::View& view, const platform::Color& color, double opacity, platform::Size offset,
                          double blurRadius);
};

}  // namespace pos
