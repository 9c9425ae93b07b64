#pragma once
// Setters a stored layout may name to set a layer's values from colour objects.
#include "platform/graphics/Color.h"
#include "platform/ui/Layer.h"

namespace pos {

class LayerRuntimeAttributes {
public:
    static void setBorderColorFromUIColor(platform::Layer& layer, const platform::Color& color) {
        layer.borderColor = color;
    }
};

}  // namespace pos
