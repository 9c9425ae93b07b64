/*
 * Records a path as a list of elements and replays it into Cairo when a question about its shape
 * has to be answered. The shape builders and addArc go through moveTo, lineTo and curveTo, which
 * keep the current point in step with the list. A drawing call on an empty path first puts in a
 * MoveTo, so a non-empty list starts with one. Bounds and containment replay the list into a
 * throwaway context and let Cairo do the geometry.
 */
#include "platform/graphics/BezierPath.h"

#include <cairo.h>

#include <cmath>

namespace platform {

namespace {
constexpr double kKappa = 0.5522847498307936;  // control distance of a quarter circle

// A scratch context for geometry questions (bounds, containment).
struct Scratch {
    // One pixel is enough, since Cairo's path extents and fill tests ignore the surface size. The
    // surface must stay declared before the context, which is created from it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() { cairo_destroy(cr); cairo_surface_destroy(surface); }
};
}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

// Four cubic curves starting at the rightmost point, y growing first. For a 100 by 50 rectangle at
// the origin, the first runs from (100, 25) to (50, 50) with controls near (100, 38.8) and (77.6,
// 50).
BezierPath BezierPath::ovalInRect(const Rect& r) {
    BezierPath p;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    double kx = rx * kKappa, ky = ry * kKappa;
    p.moveTo({cx + rx, cy});
    p.curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    p.curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    p.curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    p.curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    return roundedRect(r, CornerAll, {radius, radius});
}

BezierPath BezierPath::roundedRect(const Rect& rect, unsigned corners, Size radii) {
    Rect r = rect.standardized();
    // Half of each side is the limit, so neighbouring arcs cannot overlap: a 100 by 20 rectangle
    // asked for radius 30 gets 10.
    double rad = std::min({radii.width, r.width() / 2, r.height() / 2});
    if (rad <= 0) return BezierPath::rect(r);
    // A corner left out of the mask gets radius 0, so the edges meet at the corner itself and its
    // arc is skipped.
    auto radiusFor = [&](unsigned corner) { return (corners & corner) ? rad : 0.0; };
    BezierPath p;
    double tl = radiusFor(CornerTopLeft), tr = radiusFor(CornerTopRight);
    double br = radiusFor(CornerBottomRight), bl = radiusFor(CornerBottomLeft);
    p.moveTo({r.minX() + tl, r.minY()});
    p.lineTo({r.maxX() - tr, r.minY()});
    if (tr > 0) p.addArc({r.maxX() - tr, r.minY() + tr}, tr, -M_PI / 2, 0, true);
    p.lineTo({r.maxX(), r.maxY() - br});
    if (br > 0) p.addArc({r.maxX() - br, r.maxY() - br}, br, 0, M_PI / 2, true);
    p.lineTo({r.minX() + bl, r.maxY()});
    if (bl > 0) p.addArc({r.minX() + bl, r.maxY() - bl}, bl, M_PI / 2, M_PI, true);
    p.lineTo({r.minX(), r.minY() + tl});
    if (tl > 0) p.addArc({r.minX() + tl, r.minY() + tl}, tl, M_PI, 3 * M_PI / 2, true);
    p.close();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double start, double end, bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, start, end, clockwise);
    return p;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({ElementType::MoveTo, {p}});
    current_ = subpathStart_ = p;
}

void BezierPath::lineTo(Point p) {
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({ElementType::LineTo, {p}});
    current_ = p;
}

void BezierPath::quadCurveTo(Point end, Point control) {
    if (elements_.empty()) moveTo(control);
    elements_.push_back({ElementType::QuadCurveTo, {end, control}});
    current_ = end;
}

void BezierPath::curveTo(Point end, Point c1, Point c2) {
    if (elements_.empty()) moveTo(c1);
    elements_.push_back({ElementType::CurveTo, {end, c1, c2}});
    current_ = end;
}

// Splits the arc into pieces of at most a quarter turn, each one cubic curve. Clockwise on
// the screen (y down) means growing angles.
void BezierPath::addArc(Point c, double radius, double start, double end, bool clockwise) {
    double sweep = end - start;
    if (clockwise) {
        while (sweep < 0) sweep += 2 * M_PI;
    } else {
        while (sweep > 0) sweep -= 2 * M_PI;
    }
    // A difference of a full turn or more becomes exactly one turn. Without this, a clockwise arc
    // from 0 to -2π would have been wound up to a sweep of 0 by the loop above.
    if (std::abs(end - start) >= 2 * M_PI) sweep = clockwise ? 2 * M_PI : -2 * M_PI;
    Point first{c.x + radius * std::cos(start), c.y + radius * std::sin(start)};
    if (elements_.empty()) moveTo(first);
    else lineTo(first);
    // The small subtraction keeps rounding from adding a piece to an exact quarter turn, and the
    // minimum of 1 avoids dividing by zero for an empty sweep. A clockwise arc from 0 to -π/2
    // sweeps 3π/2 and takes 3 pieces.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces;
    // For a quarter turn this equals kKappa; it is negative for anticlockwise steps, which turns
    // the control points round to the other side.
    double k = 4.0 / 3 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < pieces; ++i) {
        double b = a + step;
        Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
        // The controls lie on the circle's tangents at both ends, so adjoining pieces meet
        // smoothly.
        Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        curveTo(p3, c1, c2);
        a = b;
    }
}

void BezierPath::close() {
    if (elements_.empty()) return;
    elements_.push_back({ElementType::Close, {}});
    // Closing returns to the start of the subpath, as Cairo does, so both agree on where the next
    // segment begins.
    current_ = subpathStart_;
}

// The appended elements begin with their own MoveTo, so no line joins the two paths; the stroke
// settings of this path stay.
void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
}

void BezierPath::apply(const AffineTransform& t) {
    // Moving the control points moves the whole curve exactly, because the transform is affine.
    // Unused slots are transformed too, but addToCairo does not read them.
    for (auto& e : elements_)
        for (auto& p : e.points) p = t.apply(p);
    current_ = t.apply(current_);
    subpathStart_ = t.apply(subpathStart_);
}

Rect BezierPath::bounds() const {
    if (elements_.empty()) return Rect::null();
    Scratch s;
    addToCairo(s.cr);
    double x1, y1, x2, y2;
    cairo_path_extents(s.cr, &x1, &y1, &x2, &y2);
    bool onlyMoves = true;
    for (const auto& e : elements_) onlyMoves = onlyMoves && e.type == ElementType::MoveTo;
    // Bare moves outline nothing, so the result is a zero-sized rectangle at the last point.
    if (onlyMoves) return Rect(current_, Size{});
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

void BezierPath::addToCairo(cairo_t* cr) const {
    for (const auto& e : elements_) {
        switch (e.type) {
        case ElementType::MoveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
        case ElementType::LineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
        // Cairo has no quadratic curves, so this one is raised to a cubic whose controls lie two
        // thirds of the way from each end to the single control. From (0, 0) to (60, 0) with
        // control (30, 30), they are (20, 20) and (40, 20).
        case ElementType::QuadCurveTo: {
            double x0, y0;
            cairo_get_current_point(cr, &x0, &y0);
            Point c = e.points[1], p = e.points[0];
            cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                           p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            break;
        }
        case ElementType::CurveTo:
            // The end point is stored first, but Cairo takes it last.
            cairo_curve_to(cr, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y, e.points[0].x, e.points[0].y);
            break;
        case ElementType::Close: cairo_close_path(cr); break;
        }
    }
}

bool BezierPath::contains(Point p) const {
    Scratch s;
    addToCairo(s.cr);
    // The rule matters for nested shapes: with two rectangles drawn in the same direction, the
    // inner one is a hole under even-odd and filled under winding.
    cairo_set_fill_rule(s.cr, usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    return cairo_in_fill(s.cr, p.x, p.y);
}

}  // namespace platform
