/*
 * Keeps the path and the style that drawInContext reads on each run. They are plain fields, so
 * assigning one triggers nothing by itself.
 */
#pragma once
// A layer that fills and strokes a path.
#include <optional>

#include "platform/ui/Layer.h"

namespace platform {

class ShapeLayer : public Layer {
public:
    // Without a value nothing is drawn.
    std::optional<BezierPath> path;
    Color fillColor = Color::blackColor();
    // Clear, so by default a shape is filled but not stroked.
    Color strokeColor = Color::clearColor();
    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> lineDashPattern;
    double lineDashPhase = 0;
    bool evenOddFillRule = false;
    double strokeStart = 0;
    double strokeEnd = 1;

    void drawInContext(GraphicsContext& context) override;
    bool drawsContent() const override { return true; }
};

}  // namespace platform
