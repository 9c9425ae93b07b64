// Draws the trade screens' pictures into the folder given as the only argument: the number
// pad's keys and backspace arrow, the keypad's background, amount panel and pay key, the wait
// screen's clock, the result screen's success, failure and unknown-outcome marks, and the
// records tab's row icon, reload key and pull-to-refresh arrow.
#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "resources/PictureSheet.h"

using namespace platform;

namespace {

// Shared by the pressed number key, the backspace arrow, the amount panel's border, the slip and
// the reload arrow, so a change here recolours them together.
const Color kKeyBlue = Color::rgb255(0, 116, 190);
const Color kPayOrange = Color::rgb255(255, 116, 48);
const Color kFailedRed = Color::rgb255(220, 40, 40);
const Color kSuccessGreen = Color::rgb255(60, 170, 80);
const Color kUnknownAmber = Color::rgb255(240, 160, 30);

using picture_sheet::fillRounded;
using picture_sheet::Picture;

// The width is set on the path itself, unlike in the functions that build their path in the
// context and use setLineWidth.
void strokeRounded(GraphicsContext& c, const Rect& r, double radius, const Color& color, double width) {
    BezierPath path = BezierPath::roundedRect(r, radius);
    path.lineWidth = width;
    c.setStrokeColor(color);
    c.stroke(path);
}

// Both states use the same rectangle, so a key does not change size when pressed. The pressed
// border has the fill's colour and disappears into it, while the white key needs the grey line to
// show its edge.
void key(GraphicsContext& c, Size s, bool pressed) {
    const Rect r{1, 1, s.width - 2, s.height - 2};
    fillRounded(c, r, 6, pressed ? kKeyBlue : Color::whiteColor());
    strokeRounded(c, r, 6, pressed ? kKeyBlue : Color::white(0.82), 1);
}

// A left-pointing arrow with a cross: the backspace key.
void backspace(GraphicsContext& c, Size s, const Color& color) {
    c.setStrokeColor(color);
    c.setLineWidth(2.5);
    c.setLineJoin(LineJoin::Round);
    c.beginPath();
    // Points are fractions of the size: at 36 x 24 the tip lies at (2.88, 12) and the right edge
    // at x 33.12.
    c.moveTo({s.width * 0.08, s.height / 2});
    c.addLineTo({s.width * 0.35, s.height * 0.15});
    c.addLineTo({s.width * 0.92, s.height * 0.15});
    c.addLineTo({s.width * 0.92, s.height * 0.85});
    c.addLineTo({s.width * 0.35, s.height * 0.85});
    // Closing the path draws the lower slanted edge back to the tip and gives that corner the same
    // round join as the others.
    c.closePath();
    c.strokePath();
    c.beginPath();
    c.moveTo({s.width * 0.48, s.height * 0.33});
    c.addLineTo({s.width * 0.74, s.height * 0.67});
    c.moveTo({s.width * 0.74, s.height * 0.33});
    c.addLineTo({s.width * 0.48, s.height * 0.67});
    c.strokePath();
}

void clock(GraphicsContext& c, Size s) {
    // The margin of 10 makes the face 140 wide in a 160 picture and leaves room for the 6-wide
    // rim, half of which lies outside it.
    const Rect face{10, 10, s.width - 20, s.height - 20};
    c.setFillColor(Color::white(0.97));
    c.fillEllipse(face);
    c.setStrokeColor(Color::rgb(0, 0.435, 0.757));
    c.setLineWidth(6);
    c.strokeEllipse(face);
    const Point centre{s.width / 2, s.height / 2};
    for (int i = 0; i < 12; ++i) {
        // Twelve marks, 30 degrees apart, starting at three o'clock. With a face radius of 70 they
        // run from 56 to 64, just short of the rim's inner edge at 67.
        const double a = i * M_PI / 6, inner = face.width() / 2 - 14, outer = face.width() / 2 - 6;
        // Indices 0, 3, 6 and 9, the quarter hours, are thicker. The width differs between marks,
        // so each is stroked as its own path.
        c.setLineWidth(i % 3 == 0 ? 4 : 2);
        c.beginPath();
        c.moveTo({centre.x + inner * std::cos(a), centre.y + inner * std::sin(a)});
        c.addLineTo({centre.x + outer * std::cos(a), centre.y + outer * std::sin(a)});
        c.strokePath();
    }
    // Set after the marks are drawn, so the round ends apply to the hands alone.
    c.setLineCap(LineCap::Round);
    c.setLineWidth(5);
    c.beginPath();
    c.moveTo(centre);
    // The long hand points up and the short one right, so the clock shows three: on a face 140
    // wide they measure 44.8 and 30.8.
    c.addLineTo({centre.x, centre.y - face.height() * 0.32});
    c.moveTo(centre);
    c.addLineTo({centre.x + face.width() * 0.22, centre.y});
    c.strokePath();
}

// The disc and the tick follow the picture's size, but the line width of 8 and the margin of 4 are
// fixed and suit the 100 x 100 picture. There the tick runs through (28, 52), (44, 68) and (72,
// 36).
void tick(GraphicsContext& c, Size s) {
    c.setFillColor(kSuccessGreen);
    c.fillEllipse({4, 4, s.width - 8, s.height - 8});
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(8);
    c.setLineCap(LineCap::Round);
    c.setLineJoin(LineJoin::Round);
    c.beginPath();
    c.moveTo({s.width * 0.28, s.height * 0.52});
    c.addLineTo({s.width * 0.44, s.height * 0.68});
    c.addLineTo({s.width * 0.72, s.height * 0.36});
    c.strokePath();
}

// Same disc and line width as the tick, so the result marks match. At 100 x 100 the bars join the
// corners of a square from 33 to 67.
void cross(GraphicsContext& c, Size s) {
    c.setFillColor(kFailedRed);
    c.fillEllipse({4, 4, s.width - 8, s.height - 8});
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(8);
    c.setLineCap(LineCap::Round);
    c.beginPath();
    c.moveTo({s.width * 0.33, s.height * 0.33});
    c.addLineTo({s.width * 0.67, s.height * 0.67});
    c.moveTo({s.width * 0.67, s.height * 0.33});
    c.addLineTo({s.width * 0.33, s.height * 0.67});
    c.strokePath();
}

// An outcome not known: neither tick nor cross, a question mark on amber.
void questionMark(GraphicsContext& c, Size s) {
    c.setFillColor(kUnknownAmber);
    c.fillEllipse({4, 4, s.width - 8, s.height - 8});
    TextAttributes text;
    text.font = Font::boldSystemFont(s.height * 0.6);
    text.color = Color::whiteColor();
    text.alignment = TextAlignment::Center;
    // The text's height depends on the font, so it is measured first and its rectangle is then
    // centred: a mark 72 high in a picture 100 high would start at 14.
    const Size mark = TextLayout::boundingSize("?", text, {s.width, s.height});
    TextLayout::draw(c, "?", Rect(0, (s.height - mark.height) / 2, s.width, mark.height), text);
}

// A slip with ruled lines: the icon of a records row.
void slipIcon(GraphicsContext& c, Size s) {
    const Rect paper{s.width * 0.2, 2, s.width * 0.6, s.height - 4};
    fillRounded(c, paper, 3, Color::whiteColor());
    strokeRounded(c, paper, 3, kKeyBlue, 1.5);
    c.setStrokeColor(kKeyBlue);
    c.setLineWidth(1.5);
    c.beginPath();
    for (int i = 1; i <= 3; ++i) {
        // Dividing by 4.5 puts the third line two thirds of the way down and leaves the foot of
        // the slip blank. At 32 x 27 the paper is 23 high from y 2, so the lines fall near 7.1,
        // 12.2 and 17.3.
        const double y = paper.minY() + paper.height() * i / 4.5;
        c.moveTo({paper.minX() + 4, y});
        c.addLineTo({paper.maxX() - 4, y});
    }
    c.strokePath();
}

// A circling arrow: the records tab's reload key.
void reloadIcon(GraphicsContext& c, Size s) {
    const Point centre{s.width / 2, s.height / 2};
    const double radius = s.width * 0.28;
    // The angles are -63 and 261 degrees, 324 apart, which leaves an opening of 36 degrees near
    // the top for the arrowhead.
    BezierPath circle = BezierPath::arc(centre, radius, -M_PI * 0.35, M_PI * 1.45, true);
    circle.lineWidth = 3;
    c.setStrokeColor(kKeyBlue);
    c.stroke(circle);
    // The arrowhead sits at the arc's start, so this angle must stay equal to the first one given
    // to the arc. At 45 x 45 the radius is 12.6 and the point is about (28.2, 11.3).
    const Point tip{centre.x + radius * std::cos(-M_PI * 0.35), centre.y + radius * std::sin(-M_PI * 0.35)};
    c.setFillColor(kKeyBlue);
    c.beginPath();
    // These offsets are fixed, not fractions, so the head keeps its size if the picture grows.
    c.moveTo({tip.x - 7, tip.y - 3});
    c.addLineTo({tip.x + 4, tip.y - 7});
    c.addLineTo({tip.x + 3, tip.y + 5});
    c.closePath();
    c.fillPath();
}

// A downward arrow: pull the records down to refresh them.
void pullArrow(GraphicsContext& c, Size s) {
    const Color grey = Color::white(0.55);
    c.setStrokeColor(grey);
    c.setLineWidth(3);
    c.setLineCap(LineCap::Round);
    c.beginPath();
    c.moveTo({s.width / 2, 4});
    // The shaft ends inside the head, which hides its round cap: at height 44 it stops at 34,
    // while the head runs from 28 to 42.
    c.addLineTo({s.width / 2, s.height - 10});
    c.strokePath();
    c.setFillColor(grey);
    c.beginPath();
    c.moveTo({s.width * 0.12, s.height - 16});
    c.addLineTo({s.width * 0.88, s.height - 16});
    c.addLineTo({s.width / 2, s.height - 2});
    c.closePath();
    c.fillPath();
}

// The pay key carries its text in the picture: a card and "刷卡支付".
void payKey(GraphicsContext& c, Size s) {
    fillRounded(c, {0, 0, s.width, s.height}, 6, kPayOrange);
    // The card and text have fixed places made for a 290 x 50 key: the card spans x 72 to 106 and
    // the text starts at 118. Both are centred on y 25.
    fillRounded(c, {72, 14, 34, 22}, 3, Color::whiteColor());
    // The stripe has the key's own orange, so it looks like a gap cut through the white card.
    c.setFillColor(kPayOrange);
    c.fillRect({72, 19, 34, 4});
    TextAttributes text;
    text.font = Font::boldSystemFont(20);
    text.color = Color::whiteColor();
    TextLayout::draw(c, "刷卡支付", Rect(118, 12, 140, 26), text);
}

// A row gives the file name, the size and the drawing function, which receives that size.
// Functions that take just a context and a size are listed directly; those with a further
// argument, such as key and backspace, are wrapped in a lambda that supplies it.
std::vector<Picture> pictures() {
    return {
        {"pay_btn_num_n.png", {90, 64}, [](GraphicsContext& c, Size s) { key(c, s, false); }},
        {"pay_btn_num_h.png", {90, 64}, [](GraphicsContext& c, Size s) { key(c, s, true); }},
        {"pay_btn_arrow_left_n.png", {36, 24}, [](GraphicsContext& c, Size s) { backspace(c, s, kKeyBlue); }},
        {"pay_btn_arrow_left_h.png",
         {36, 24},
         [](GraphicsContext& c, Size s) { backspace(c, s, Color::whiteColor()); }},
        {"pay_bg.png",
         {320, 568},
         [](GraphicsContext& c, Size s) {
             c.drawLinearGradient(Gradient{{Color::white(0.97), Color::rgb255(226, 236, 246)}, {}}, {0, 0},
                                  {0, s.height});
         }},
        {"pay_label_num.png",
         {290, 60},
         [](GraphicsContext& c, Size s) {
             // Fill and border use the same rectangle. Its margin of 1 is half the border's width
             // of 2, so the line reaches the picture's edge without being cut.
             fillRounded(c, {1, 1, s.width - 2, s.height - 2}, 6, Color::whiteColor());
             strokeRounded(c, {1, 1, s.width - 2, s.height - 2}, 6, kKeyBlue, 2);
         }},
        {"pay_btn_card.png", {290, 50}, payKey},
        {"wait_clock.png", {160, 160}, clock},
        {"result_success.png", {100, 100}, tick},
        {"result_failed.png", {100, 100}, cross},
        {"result_unknown.png", {100, 100}, questionMark},
        {"trads_list_icon.png", {32, 27}, slipIcon},
        {"trads_title_icon.png", {45, 45}, reloadIcon},
        {"arrow.png", {27, 44}, pullArrow},
    };
}

}  // namespace

int main(int argc, char** argv) { return picture_sheet::writeAll(argc, argv, pictures()); }
