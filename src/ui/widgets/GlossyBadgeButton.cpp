/*
 * Builds a star outline by walking once round the centre, alternating between an outer and an
 * inner circle.
 */
#include "ui/widgets/GlossyBadgeButton.h"

#include <algorithm>
#include <cmath>

namespace pos {

using namespace platform;

BezierPath GlossyBadgeButton::pathForButton(double inset) const {
    BezierPath path;
    if (numberOfEdges <= 0) return path;
    const Rect box = insetBounds();
    const double w = box.width(), h = box.height();
    const double outer = std::min(w, h) / 2 - inset, inner = innerRadiusRatio * outer;
    // Half the angle between two tips, as each edge adds an outer and an inner point: 24 edges
    // give 48 points, 7.5 degrees apart.
    const double step = 2 * M_PI / (2.0 * numberOfEdges);
    const Point centre{w / 2, h / 2};
    for (int k = 0; k < numberOfEdges; ++k) {
        const double a = 2 * k * step, b = (2 * k + 1) * step;
        const Point out{centre.x + outer * std::cos(a), centre.y + outer * std::sin(a)};
        const Point in{centre.x + inner * std::cos(b), centre.y + inner * std::sin(b)};
        if (k == 0) path.moveTo(out);
        else path.lineTo(out);
        path.lineTo(in);
    }
    path.close();
    return path;
}

}  // namespace pos
