#pragma once
// A layer that fills its bounds with an axial gradient between unit-square points.
#include "platform/ui/Layer.h"

namespace platform {

class GradientLayer : public Layer {
public:
    std::vector<Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    bool radial = false;

    void drawInContext(GraphicsContext& context) override;
    bool drawsContent() const override { return true; }
};

}  // namespace platform
