#pragma once
// What a layer shows while its animations run: the time each animation added through here has
// run on the platform clock, and the position a running "position" animation shows now.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Animation.h"

namespace platform {

class Layer;

class LayerPresentation {
public:
    // Adds the animation to the layer under the key, noting when it started.
    static void addAnimation(Layer& layer, const std::shared_ptr<Animation>& animation, const std::string& key);
    // Seconds since the animation under the key started; none when none added here runs.
    static std::optional<double> elapsedSeconds(const Layer& layer, const std::string& key);
    // The position shown now: a running basic "position" animation's value at this moment,
    // else the layer's own position.
    static Point presentationPosition(const Layer& layer);
    // The share of the change reached at a share t of the duration, along the timing curve.
    static double timingProgress(TimingFunction function, double t);
};

}  // namespace platform
