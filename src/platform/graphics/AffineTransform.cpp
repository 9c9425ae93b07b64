/*
 * Builds rotations, composes and inverts transforms, and bounds mapped rectangles, returning new
 * values.
 */
#include "platform/graphics/AffineTransform.h"

namespace platform {

AffineTransform AffineTransform::rotation(double radians) {
    double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
    // The offset passes through o's linear part: translation(1, 0) then scale(2, 2) gives tx = 1*2
    // + 0*0 + 0 = 2.
    return {a * o.a + b * o.c,        a * o.b + b * o.d,        c * o.a + d * o.c,
            c * o.b + d * o.d,        tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    if (det == 0) return {};
    // With scale 2 and tx 4, det is 4 and the new tx is (0 - 2*4) / 4 = -2.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    // Rotation or shear can make any corner the extreme, so two opposite ones are not enough.
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                  apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
    for (const auto& q : p) {
        x1 = std::min(x1, q.x); x2 = std::max(x2, q.x);
        y1 = std::min(y1, q.y); y2 = std::max(y2, q.y);
    }
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

}  // namespace platform
