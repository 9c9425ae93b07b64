/*
 * Works out new rectangles from the standardised edges, so negative sizes give the same results as
 * positive ones, and handles the null rectangle before arithmetic can meet its infinite origin.
 */
#include "platform/graphics/Geometry.h"

namespace platform {

Rect Rect::intersection(const Rect& r) const {
    if (isNull() || r.isNull()) return null();
    double x1 = std::max(minX(), r.minX());
    double y1 = std::max(minY(), r.minY());
    double x2 = std::min(maxX(), r.maxX());
    double y2 = std::min(maxY(), r.maxY());
    // The test is strict, so rectangles that merely touch give a zero-sized result that is not
    // null: x ranges 0 to 10 and 10 to 20 meet in width 0, and intersects() reports true.
    if (x2 < x1 || y2 < y1) return null();
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

Rect Rect::unionWith(const Rect& r) const {
    if (isNull()) return r;
    if (r.isNull()) return *this;
    double x1 = std::min(minX(), r.minX());
    double y1 = std::min(minY(), r.minY());
    double x2 = std::max(maxX(), r.maxX());
    double y2 = std::max(maxY(), r.maxY());
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect s = standardized();
    Rect out(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
    if (out.size.width < 0 || out.size.height < 0) return null();
    return out;
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    double x1 = std::floor(minX()), y1 = std::floor(minY());
    double x2 = std::ceil(maxX()), y2 = std::ceil(maxY());
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

}  // namespace platform
