// The glyph outlines: each inside the largest square of its frame, with its element order,
// closed; a row of stars in cells from x = 0; a zero frame collapsing every point.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/UIDriver.h"
#include "ui/widgets/BezierPathShapes.h"

using namespace platform;
using pos::BezierPathShapes;

namespace {

using Shape = std::function<BezierPath(const Rect&)>;

// The name in each entry labels failures and also picks out the star where its miter limit
// differs. The list is built once on first use and handed out by reference. An entry added here is
// at once held to the square, closing, miter and zero-frame checks, and is drawn in the picture,
// whose width is used up by the five present shapes.
const std::vector<std::pair<std::string, Shape>>& shapes() {
    static const std::vector<std::pair<std::string, Shape>> all{
        {"heart", BezierPathShapes::heartShape},   {"user", BezierPathShapes::userShape},
        {"martini", BezierPathShapes::martiniShape}, {"beaker", BezierPathShapes::beakerShape},
        {"star", BezierPathShapes::starShape}};
    return all;
}

// The element kinds in order: M, L, C, Z.
std::string kinds(const BezierPath& path) {
    // One letter goes out per element, so position i in the string is element i of the path, and
    // the string's length is the element count.
    std::string out;
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case BezierPath::ElementType::MoveTo: out += 'M'; break;
            case BezierPath::ElementType::LineTo: out += 'L'; break;
            case BezierPath::ElementType::CurveTo: out += 'C'; break;
            case BezierPath::ElementType::QuadCurveTo: out += 'Q'; break;
            case BezierPath::ElementType::Close: out += 'Z'; break;
        }
    }
    return out;
}

bool allPointsInside(const BezierPath& path, const Rect& square) {
    for (const auto& e : path.elements()) {
        // A cubic curve is checked by its two control points as well as its end. A Bézier curve
        // never leaves the hull of those points and its start, so points inside the square prove
        // the whole curve inside without sampling it. Close carries no point to check.
        const int count = e.type == BezierPath::ElementType::CurveTo ? 3 : e.type == BezierPath::ElementType::Close ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            const Point p = e.points[i];
            // Points on the edge count as inside, and the 1e-9 slack absorbs rounding when a shape
            // touches the border.
            if (p.x < square.minX() - 1e-9 || p.x > square.maxX() + 1e-9 || p.y < square.minY() - 1e-9 ||
                p.y > square.maxY() + 1e-9)
                return false;
        }
    }
    return true;
}

}  // namespace

TEST(BezierPathShapesTest, EveryShapeFitsTheLargestSquareOfItsFrame) {
    // The side is the shorter dimension, centred along the longer one, and the frame's own origin
    // is dropped: for 200 x 100 at (30, 40) the side is 100 and x is (200 - 100) / 2 = 50, with y
    // = 0, not 80 and 40.
    EXPECT_EQ(BezierPathShapes::maximumSquareFrameThatFits(Rect(30, 40, 200, 100)), Rect(50, 0, 100, 100));
    EXPECT_EQ(BezierPathShapes::maximumSquareFrameThatFits(Rect(0, 0, 100, 200)), Rect(0, 50, 100, 100));
    for (const auto& [name, make] : shapes()) {
        EXPECT_TRUE(allPointsInside(make(Rect(30, 40, 200, 100)), Rect(50, 0, 100, 100))) << name;
        EXPECT_TRUE(allPointsInside(make(Rect(0, 0, 100, 200)), Rect(0, 50, 100, 100))) << name;
        const BezierPath path = make(Rect(0, 0, 100, 100));
        EXPECT_EQ(path.elements().back().type, BezierPath::ElementType::Close) << name;
        // The star leaves the path's default miter limit alone, while the other shapes set 4.
        EXPECT_EQ(path.miterLimit, name == "star" ? BezierPath().miterLimit : 4) << name;
    }
}

TEST(BezierPathShapesTest, ElementOrderOfEachShape) {
    const Rect unit(0, 0, 1, 1);
    // One move and nine lines give the star's ten corners, and the close makes eleven elements,
    // the stride by which the row test cuts a row into stars.
    EXPECT_EQ(kinds(BezierPathShapes::starShape(unit)), "MLLLLLLLLLZ");
    EXPECT_EQ(kinds(BezierPathShapes::heartShape(unit)), "M" + std::string(9, 'C') + "Z");
    EXPECT_EQ(kinds(BezierPathShapes::userShape(unit)),
              "M" + std::string(7, 'C') + "L" + "CC" + "L" + std::string(11, 'C') + "LLL" + std::string(6, 'C') + "Z");
    EXPECT_EQ(kinds(BezierPathShapes::martiniShape(unit)), "M" + std::string(32, 'C') + "Z");
    EXPECT_EQ(kinds(BezierPathShapes::beakerShape(unit)), "MCLCCLLCLCCLLCLCCLLLLCCLLLCCLCLCLLCLCZ");
    // The heart ends on its start; the star's tip is at (0.5, 0.05).
    const auto heart = BezierPathShapes::heartShape(Rect(0, 0, 100, 100)).elements();
    // Element 0 is the move and 1 to 9 are the curves, so index 9 is the last curve before the
    // close.
    EXPECT_NEAR(heart[9].points[0].x, heart[0].points[0].x, 1e-9);
    EXPECT_NEAR(BezierPathShapes::starShape(Rect(0, 0, 100, 100)).elements()[0].points[0].y, 5, 1e-9);
}

TEST(BezierPathShapesTest, RowsOfStarsAndAZeroFrame) {
    EXPECT_TRUE(BezierPathShapes::stars(0, Rect(10, 10, 300, 100)).isEmpty());
    // Three cells share the width of 300, so each is 100 wide. The frame's origin of (10, 10) is
    // ignored here too.
    const BezierPath row = BezierPathShapes::stars(3, Rect(10, 10, 300, 100));
    ASSERT_EQ(row.elements().size(), 33u);
    for (int i = 0; i < 3; ++i) {
        // Star i is rebuilt from its own eleven elements so that it can be held against its own
        // cell; its close is left out because it has no point.
        BezierPath one;
        for (int k = 0; k < 11; ++k) {
            const auto& e = row.elements()[static_cast<size_t>(i * 11 + k)];
            if (e.type == BezierPath::ElementType::MoveTo) one.moveTo(e.points[0]);
            else if (e.type == BezierPath::ElementType::LineTo) one.lineTo(e.points[0]);
        }
        EXPECT_TRUE(allPointsInside(one, Rect(100.0 * i, 0, 100, 100))) << i;
        // The tip stands in the middle of the cell, for example at x = 150 for the second star.
        EXPECT_NEAR(one.elements()[0].points[0].x, 100.0 * i + 50, 1e-9) << i;
    }
    for (const auto& [name, make] : shapes()) {
        const BezierPath flat = make(Rect(20, 20, 0, 50));
        EXPECT_EQ(flat.elements().back().type, BezierPath::ElementType::Close) << name;
        const Point first = flat.elements()[0].points[0];
        // With a width of 0 the largest square has no size, so the points must coincide. They are
        // measured against the first one, which keeps the test free of where that spot lies.
        EXPECT_TRUE(allPointsInside(flat, Rect(first.x, first.y, 0, 0))) << name;
    }
}

TEST(BezierPathShapesTest, PictureOfTheShapes) {
    auto context = GraphicsContext::makeImageContext(Size{600, 220}, true, 2);
    context->setFillColor(Color::whiteColor());
    context->fillRect(Rect(0, 0, 600, 220));
    context->setFillColor(Color::rgb255(200, 40, 60));
    double x = 0;
    for (const auto& [name, make] : shapes()) {
        BezierPath path = make(Rect(0, 0, 110, 110));
        // Shapes are 110 wide and 118 apart, so the fifth runs from 477 to 587 and still fits the
        // 600 wide image.
        path.apply(AffineTransform::translation(x + 5, 5));
        context->fill(path);
        x += 118;
    }
    BezierPath row = BezierPathShapes::stars(5, Rect(0, 0, 300, 60));
    // Five stars in 300 x 60 take 60 each. Moved by 150 the row is centred, and at y = 140 it
    // clears the shapes, which end at 115.
    row.apply(AffineTransform::translation(150, 140));
    context->setFillColor(Color::rgb255(240, 180, 0));
    context->fill(row);
    // Passing means that the PNG was written; no pixel is compared.
    EXPECT_TRUE(context->makeImage()->writePNG(UIDriver::outputPath("shapes.png")));
}
