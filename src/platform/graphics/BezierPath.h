#pragma once
// A vector path of lines, curves and arcs with its stroke settings: the shapes that views,
// shape layers and drawing code fill and stroke.
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

struct _cairo;

namespace platform {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };

enum RectCorner : unsigned {
    CornerTopLeft = 1,
    CornerTopRight = 2,
    CornerBottomLeft = 4,
    CornerBottomRight = 8,
    CornerAll = 15,
};

class BezierPath {
public:
    enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Close };
    struct Element {
        ElementType type;
        Point points[3];
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& r);
    static BezierPath ovalInRect(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double cornerRadius);
    static BezierPath roundedRect(const Rect& r, unsigned corners, Size radii);
    // Angles in radians, 0 along +x; clockwise as seen on the screen (y down).
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void lineTo(Point p);
    void quadCurveTo(Point end, Point control);
    void curveTo(Point end, Point control1, Point control2);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void removeAllPoints() { elements_.clear(); }
    void apply(const AffineTransform& t);

    bool isEmpty() const { return elements_.empty(); }
    Point currentPoint() const { return current_; }
    const std::vector<Element>& elements() const { return elements_; }
    // Tight bounds of the path's outline (curves included), ignoring the line width.
    Rect bounds() const;
    bool contains(Point p) const;
    // Appends the path to a cairo context's current path.
    void addToCairo(_cairo* cr) const;

    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    double miterLimit = 10;
    bool usesEvenOddFillRule = false;
    std::vector<double> dashPattern;
    double dashPhase = 0;

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
};

}  // namespace platform
