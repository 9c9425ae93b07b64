#include "ui/widgets/BezierPathShapes.h"

#include <algorithm>
#include <vector>

namespace pos {

using namespace platform;

namespace {

// One outline element in unit coordinates: a line or a curve to `to`; curves carry their
// control points, or none to have them made smooth through the neighbouring anchors.
struct UnitElement {
    bool curve;
    Point to;
    Point control1{-1, -1}, control2{-1, -1};
    bool hasControls() const { return control1.x >= 0; }
};

constexpr double kShapeMiterLimit = 4;

class UnitMapper {
public:
    explicit UnitMapper(const Rect& frame) : square_(BezierPathShapes::maximumSquareFrameThatFits(frame)) {}
    Point operator()(Point unit) const {
        return {square_.minX() + square_.width() * unit.x, square_.minY() + square_.height() * unit.y};
    }

private:
    Rect square_;
};

struct UnitBox {
    double minX, minY, maxX, maxY;
    Point clamp(Point p) const { return {std::clamp(p.x, minX, maxX), std::clamp(p.y, minY, maxY)}; }
};

// Builds the closed outline; curves without given controls get the Catmull-Rom tangents of
// their anchors (kept inside the shape's box), so the outline passes smoothly through them.
BezierPath outline(const Rect& frame, Point start, const std::vector<UnitElement>& elements, const UnitBox& box) {
    UnitMapper map(frame);
    std::vector<Point> anchors{start};
    for (const auto& e : elements) anchors.push_back(e.to);
    auto anchor = [&](long i) {
        const long n = static_cast<long>(anchors.size());
        return anchors[static_cast<size_t>(std::clamp(i, 0L, n - 1))];
    };
    BezierPath path;
    path.moveTo(map(start));
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& e = elements[i];
        if (!e.curve) {
            path.lineTo(map(e.to));
            continue;
        }
        Point c1 = e.control1, c2 = e.control2;
        if (!e.hasControls()) {
            const long at = static_cast<long>(i) + 1;
            const Point p0 = anchor(at - 2), p1 = anchor(at - 1), p2 = anchor(at), p3 = anchor(at + 1);
            c1 = box.clamp({p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6});
            c2 = box.clamp({p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6});
        }
        path.curveTo(map(e.to), map(c1), map(c2));
    }
    path.close();
    path.miterLimit = kShapeMiterLimit;
    return path;
}

UnitElement curveTo(double x, double y) { return {true, {x, y}}; }
UnitElement curveTo(double x, double y, double c1x, double c1y, double c2x, double c2y) {
    return {true, {x, y}, {c1x, c1y}, {c2x, c2y}};
}
UnitElement lineTo(double x, double y) { return {false, {x, y}}; }

// A graduation slot's rounded inner end: two quarter-circle curves from the lower edge
// through the innermost point to the upper edge.
void addSlotEnd(std::vector<UnitElement>& elements, double lower, double upper, double innermost) {
    constexpr double kQuarter = 0.5523;
    const double radius = (lower - upper) / 2, middle = (lower + upper) / 2, edgeX = innermost + radius;
    elements.push_back(curveTo(innermost, middle, edgeX - kQuarter * radius, lower, innermost, middle + kQuarter * radius));
    elements.push_back(curveTo(edgeX, upper, innermost, middle - kQuarter * radius, edgeX - kQuarter * radius, upper));
}

}  // namespace

Rect BezierPathShapes::maximumSquareFrameThatFits(const Rect& frame) {
    const double w = frame.width(), h = frame.height();
    const double side = w < h ? w : h;
    return Rect(w / 2 - side / 2, h / 2 - side / 2, side, side);
}

BezierPath BezierPathShapes::starShape(const Rect& frame) {
    static const Point kVertices[10] = {
        {0.50000, 0.05000}, {0.67634, 0.30729}, {0.97553, 0.39549}, {0.78532, 0.64271}, {0.79389, 0.95451},
        {0.50000, 0.85000}, {0.20611, 0.95451}, {0.21468, 0.64271}, {0.02447, 0.39549}, {0.32366, 0.30729}};
    UnitMapper map(frame);
    BezierPath path;
    path.moveTo(map(kVertices[0]));
    for (int k = 1; k < 10; ++k) path.lineTo(map(kVertices[k]));
    path.close();
    return path;
}

BezierPath BezierPathShapes::stars(std::size_t count, const Rect& frame) {
    BezierPath path;
    if (count == 0) return path;
    const double cell = frame.width() / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        BezierPath star = starShape(Rect(0, 0, cell, frame.height()));
        star.apply(AffineTransform::identity().translated(cell * static_cast<double>(i), 0));
        path.append(star);
    }
    return path;
}

BezierPath BezierPathShapes::heartShape(const Rect& frame) {
    const std::vector<UnitElement> elements{
        curveTo(0.49986, 0.24129, 0.64732, 0.05022, 0.55044, 0.11201),
        curveTo(0.33067, 0.06393, 0.46023, 0.14682, 0.39785, 0.08864),
        curveTo(0.25304, 0.05011, 0.30516, 0.05454, 0.27896, 0.04999),
        curveTo(0.00841, 0.36081, 0.12805, 0.05067, 0.00977, 0.15998),
        curveTo(0.29627, 0.70379, 0.00709, 0.55420, 0.18069, 0.62648),
        curveTo(0.50061, 0.92498, 0.40835, 0.77876, 0.48812, 0.88133),
        curveTo(0.70195, 0.70407, 0.50990, 0.88158, 0.59821, 0.77912),
        curveTo(0.99177, 0.35870, 0.81539, 0.62200, 0.99308, 0.55208),
        curveTo(0.74182, 0.04948, 0.99040, 0.15672, 0.86824, 0.04848),
    };
    return outline(frame, {0.74182, 0.04948}, elements, {0, 0, 1, 1});
}

BezierPath BezierPathShapes::userShape(const Rect& frame) {
    const std::vector<UnitElement> elements{
        // Up the right of the head to the crown.
        curveTo(0.64300, 0.46400), curveTo(0.69700, 0.39400), curveTo(0.71100, 0.31600), curveTo(0.69100, 0.23800),
        curveTo(0.64400, 0.17200), curveTo(0.57800, 0.12700), curveTo(0.50277, 0.10892),
        // Across the crown.
        lineTo(0.50100, 0.10878), curveTo(0.49955, 0.10878), curveTo(0.49800, 0.10880), lineTo(0.49633, 0.10892),
        // Down the left of the head, over the left shoulder to the base.
        curveTo(0.42100, 0.12700), curveTo(0.35500, 0.17200), curveTo(0.30800, 0.23800), curveTo(0.28800, 0.31600),
        curveTo(0.30200, 0.39400), curveTo(0.35600, 0.46400), curveTo(0.40188, 0.53216), curveTo(0.29000, 0.57500),
        curveTo(0.15000, 0.64000), curveTo(0.05796, 0.77326), curveTo(0.05796, 0.87769),
        // The flat base.
        lineTo(0.49475, 0.87769), lineTo(0.50470, 0.87769), lineTo(0.94992, 0.87769),
        // Up the right and over the right shoulder back to the neck.
        curveTo(0.94992, 0.78465), curveTo(0.86000, 0.65000), curveTo(0.72000, 0.58000), curveTo(0.64000, 0.55000),
        curveTo(0.61000, 0.54000), curveTo(0.59757, 0.53216),
    };
    return outline(frame, {0.59723, 0.53216}, elements, {0.05796, 0.10878, 0.94992, 0.87769});
}

BezierPath BezierPathShapes::martiniShape(const Rect& frame) {
    const std::vector<UnitElement> elements{
        curveTo(0.50127, 0.89428), curveTo(0.48000, 0.70000), curveTo(0.47934, 0.48717), curveTo(0.30000, 0.33000),
        curveTo(0.16428, 0.20750), curveTo(0.15320, 0.19354), curveTo(0.22000, 0.19354), curveTo(0.29889, 0.19354),
        // The loop above the rim.
        curveTo(0.28597, 0.17821), curveTo(0.18842, 0.09291), curveTo(0.20014, 0.01653), curveTo(0.26086, 0.04176),
        curveTo(0.32572, 0.07827), curveTo(0.31470, 0.17645), curveTo(0.34288, 0.19198),
        // Along the rim, down the right wall and the stem, out to the foot.
        curveTo(0.50000, 0.19350), curveTo(0.70000, 0.19450), curveTo(0.85274, 0.19471), curveTo(0.87303, 0.19471),
        curveTo(0.86000, 0.21000), curveTo(0.70000, 0.33000), curveTo(0.55737, 0.45244), curveTo(0.53000, 0.60000),
        curveTo(0.52000, 0.75000), curveTo(0.52367, 0.90977), curveTo(0.58000, 0.95000), curveTo(0.64000, 0.97500),
        curveTo(0.67679, 0.99174),
        // Back along the flat bottom.
        curveTo(0.60000, 0.99174), curveTo(0.50000, 0.99174), curveTo(0.42000, 0.99174), curveTo(0.33980, 0.99174),
    };
    return outline(frame, {0.33980, 0.99174}, elements, {0.15320, 0.01653, 0.87303, 0.99174});
}

BezierPath BezierPathShapes::beakerShape(const Rect& frame) {
    struct Slot {
        double lower, upper, innermost;
    };
    static constexpr Slot kWallSlots[3] = {{0.77738, 0.73115, 0.73976}, {0.65130, 0.60507, 0.65560},
                                           {0.52522, 0.47900, 0.57985}};
    // The right wall's x at a height, on the diagonal from the body up to the neck.
    auto wallX = [](double y) { return 0.63128 + (y - 0.37884) / (0.77619 - 0.37884) * (0.89190 - 0.63128); };
    std::vector<UnitElement> elements;
    Point at{0.89190, 0.77619};
    for (const Slot& slot : kWallSlots) {
        // Into the slot by a small corner, its rounded end, out again and up the wall.
        const double cornerX = wallX(slot.lower) - 0.012;
        elements.push_back(curveTo(cornerX, slot.lower, at.x, (at.y + slot.lower) / 2, cornerX + 0.004, slot.lower));
        elements.push_back(lineTo(slot.innermost + (slot.lower - slot.upper) / 2, slot.lower));
        addSlotEnd(elements, slot.lower, slot.upper, slot.innermost);
        elements.push_back(lineTo(wallX(slot.upper), slot.upper));
        at = {wallX(slot.upper), slot.upper};
        if (&slot != &kWallSlots[2]) elements.push_back(lineTo(wallX(slot.upper - 0.05), slot.upper - 0.05));
        at = elements.back().to;
    }
    elements.push_back(lineTo(0.63128, 0.37884));
    // The neck with its two slots.
    elements.push_back(lineTo(0.63071, 0.35425));
    elements.push_back(lineTo(0.54615, 0.35425));
    addSlotEnd(elements, 0.35425, 0.30803, 0.52304);
    elements.push_back(lineTo(0.62963, 0.30803));
    elements.push_back(lineTo(0.62696, 0.19259));
    elements.push_back(lineTo(0.54615, 0.19259));
    addSlotEnd(elements, 0.19259, 0.14636, 0.52304);
    elements.push_back(lineTo(0.62595, 0.14636));
    // The lip, the top, the left neck and wall, the bottom corners.
    elements.push_back(curveTo(0.67084, 0.01163, 0.62000, 0.08000, 0.66000, 0.03000));
    elements.push_back(lineTo(0.33609, 0.01179));
    elements.push_back(curveTo(0.38337, 0.17174, 0.35000, 0.03000, 0.38500, 0.08000));
    elements.push_back(lineTo(0.38526, 0.37784));
    elements.push_back(lineTo(0.11743, 0.77851));
    elements.push_back(curveTo(0.20277, 0.98578, 0.05262, 0.87000, 0.08000, 0.99201));
    elements.push_back(lineTo(0.81752, 0.98640));
    elements.push_back(curveTo(0.89190, 0.77619, 0.93000, 0.99201, 0.97211, 0.88000));
    return outline(frame, {0.89190, 0.77619}, elements, {0.05262, 0.01163, 0.97211, 0.99201});
}

}  // namespace pos
