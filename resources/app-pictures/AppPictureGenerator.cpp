// Draws the welcome and log-in screens' pictures into the folder given as the only argument:
// backgrounds, logos, the input row, its two icons, the log-in button and the waiting icon; the
// products grid, the side menu's sky and the main screen's tab buttons.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "resources/PictureSheet.h"

using namespace platform;

namespace {

// The logos, the log-in button, the shown tabs and the waiting ring take their blue from here. The
// first product tile spells out the same 32, 110, 200 itself, so a change here does not reach it.
const Color kBrand = Color::rgb255(32, 110, 200);
const Color kBrandDark = Color::rgb255(20, 70, 140);

using picture_sheet::fillRounded;
using picture_sheet::Picture;

// Both end points have x 0, so the colour changes only from top to bottom. The gradient has no
// shape of its own; a caller that wants rounded corners clips first.
void verticalGradient(GraphicsContext& c, Size s, Color top, Color bottom) {
    c.drawLinearGradient(Gradient{{top, bottom}, {}}, {0, 0}, {0, s.height});
}

// A card with its stripe: the mark of the logos.
void card(GraphicsContext& c, const Rect& r) {
    // All measures but the small plate's corner radius scale with the card. The stripe starts at
    // 0.22 of the height, below the corners' 0.12, so its square ends meet the straight sides and
    // do not stick out. For a height of 56 the corners end at 6.72 and the stripe runs from 12.32
    // to 21.28.
    fillRounded(c, r, r.height() * 0.12, kBrand);
    c.setFillColor(kBrandDark);
    c.fillRect({r.minX(), r.minY() + r.height() * 0.22, r.width(), r.height() * 0.16});
    fillRounded(c, {r.minX() + r.width() * 0.1, r.minY() + r.height() * 0.55, r.width() * 0.22, r.height() * 0.2}, 2,
                Color::rgb255(235, 200, 90));
}

// Eight dots an eighth of a turn apart, their opacity rising from 0.25 at the right to 1 at the
// last. The radius comes from the width alone, so the picture has to be square: at 40 by 40 it is
// 16, and with a dot's half width of 3 the ring ends 1 short of the edge.
void ring(GraphicsContext& c, Size s) {
    const Point centre{s.width / 2, s.height / 2};
    const double radius = s.width / 2 - 4;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        c.setFillColor(kBrand.withAlpha(0.25 + 0.75 * i / 7.0));
        c.fillEllipse({centre.x + radius * std::cos(angle) - 3, centre.y + radius * std::sin(angle) - 3, 6, 6});
    }
}

void person(GraphicsContext& c, Size s) {
    c.setFillColor(Color::white(0.55));
    c.fillEllipse({s.width * 0.3, s.height * 0.05, s.width * 0.4, s.height * 0.4});
    c.fill(BezierPath::roundedRect({s.width * 0.15, s.height * 0.52, s.width * 0.7, s.height * 0.45}, s.width * 0.2));
}

void padlock(GraphicsContext& c, Size s) {
    // The arc's centre lies at 0.42 of the height, which is also the body's top edge, so both ends
    // of the shackle meet the body. At 20 by 20 they are at x 5.6 and 14.4, within the body's 3.6
    // to 16.4.
    BezierPath shackle = BezierPath::arc({s.width / 2, s.height * 0.42}, s.width * 0.22, M_PI, 0, true);
    shackle.lineWidth = 2.2;
    c.setStrokeColor(Color::white(0.55));
    c.stroke(shackle);
    fillRounded(c, {s.width * 0.18, s.height * 0.42, s.width * 0.64, s.height * 0.52}, 2, Color::white(0.55));
}

// A product button of the products tab: a coloured tile with the product's mark above its name.
std::function<void(GraphicsContext&, Size)> productTile(const std::string& name, Color color,
                                                        std::function<void(GraphicsContext&, const Rect&)> mark) {
    // Captured by value, because the drawing runs only when the picture is written, long after
    // this function's parameters are gone.
    return [name, color, mark](GraphicsContext& c, Size s) {
        // The marks use fixed offsets made for a 40 by 40 square, so the tile keeps that size
        // whatever the picture's. In a picture 75 wide it spans 17.5 to 57.5, and it ends at y 46,
        // above the name's box at 50.
        const Rect tile{(s.width - 40) / 2, 6, 40, 40};
        fillRounded(c, tile, 9, color);
        mark(c, tile);
        TextAttributes attributes;
        attributes.font = Font::systemFont(11);
        attributes.color = Color::white(0.3);
        attributes.alignment = TextAlignment::Center;
        TextLayout::draw(c, name, {0, 50, s.width, 16}, attributes);
    };
}

void coinMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    c.fillEllipse({r.minX() + 10, r.minY() + 10, 20, 20});
}

void cardMark(GraphicsContext& c, const Rect& r) {
    fillRounded(c, {r.minX() + 7, r.minY() + 11, 26, 18}, 3, Color::white(1, 0.9));
    c.setFillColor(Color::white(0, 0.35));
    c.fillRect({r.minX() + 7, r.minY() + 15, 26, 4});
}

void waveMark(GraphicsContext& c, const Rect& r) {
    c.setStrokeColor(Color::white(1, 0.9));
    for (int i = 0; i < 3; ++i) {
        // Quarter-circle arcs around one centre near the left, with radii 6, 12 and 18; the widest
        // reaches x 30 of the tile's 40.
        BezierPath arc = BezierPath::arc({r.minX() + 12, r.midY()}, 6.0 + 6 * i, -M_PI / 4, M_PI / 4, true);
        arc.lineWidth = 2;
        c.stroke(arc);
    }
}

void arrowMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    c.fillRect({r.minX() + 8, r.minY() + 17, 16, 6});
    BezierPath head;
    // The head begins at x 24, where the shaft ends, so the translucent white is not laid twice
    // there. Both are centred on y 20.
    head.moveTo({r.minX() + 24, r.minY() + 11});
    head.lineTo({r.minX() + 33, r.midY()});
    head.lineTo({r.minX() + 24, r.minY() + 29});
    head.close();
    c.fill(head);
}

void phoneMark(GraphicsContext& c, const Rect& r) {
    fillRounded(c, {r.minX() + 13, r.minY() + 7, 14, 26}, 3, Color::white(1, 0.9));
}

void crossMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    c.fillRect({r.minX() + 17, r.minY() + 9, 6, 22});
    c.fillRect({r.minX() + 9, r.minY() + 17, 22, 6});
}

void carMark(GraphicsContext& c, const Rect& r) {
    fillRounded(c, {r.minX() + 6, r.minY() + 15, 28, 11}, 3, Color::white(1, 0.9));
    fillRounded(c, {r.minX() + 11, r.minY() + 9, 18, 8}, 2, Color::white(1, 0.9));
    // The wheels come last to cover the body's lower edge: they run from y 23 to 30, while the
    // body ends at 26.
    c.setFillColor(Color::white(0.2));
    c.fillEllipse({r.minX() + 9, r.minY() + 23, 7, 7});
    c.fillEllipse({r.minX() + 24, r.minY() + 23, 7, 7});
}

// The side menu's background, as wide as the menu lays it out: a dark sky with scattered stars.
void galaxy(GraphicsContext& c, Size s) {
    verticalGradient(c, s, Color::rgb255(14, 22, 48), Color::rgb255(40, 30, 80));
    // A fixed seed gives the same sky on every run. The multiplication is meant to overflow:
    // unsigned arithmetic wraps, and that wrap is part of the generator.
    unsigned seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so eight are dropped
        // before the remainder is taken. With a 32-bit unsigned, the first step from 7 gives
        // 3429651764, shifted 13397077, and for a width of 909 x is 235. A width or height below 1
        // would divide by zero.
        const double x = (seed >> 8) % static_cast<unsigned>(s.width);
        seed = seed * 1103515245u + 12345u;
        const double y = (seed >> 8) % static_cast<unsigned>(s.height);
        // Opacity cycles through 0.3 to 0.9 in seven steps and the diameter through 1.5, 2 and
        // 2.5, so a look recurs after 21 stars.
        c.setFillColor(Color::white(1, 0.3 + (i % 7) / 10.0));
        c.fillEllipse({x, y, 1.5 + (i % 3) * 0.5, 1.5 + (i % 3) * 0.5});
    }
}

// A button of the main screen's tab bar: the tab's mark above its name, grey when the tab is not
// shown and in the brand colour on a lighter ground when it is.
std::function<void(GraphicsContext&, Size)> tabButton(const std::string& name, bool shown,
                                                      std::function<void(GraphicsContext&, const Rect&)> mark) {
    return [name, shown, mark](GraphicsContext& c, Size s) {
        verticalGradient(c, s, Color::white(shown ? 1 : 0.97), Color::white(shown ? 0.93 : 0.9));
        c.setFillColor(Color::white(0.8));
        // The hairline along the top edge follows the gradient, which would otherwise cover it.
        c.fillRect({0, 0, s.width, 1});
        const Rect tile{(s.width - 26) / 2, 5, 26, 26};
        fillRounded(c, tile, 6, shown ? kBrand : Color::white(0.62));
        // The marks expect a 40 by 40 square, so the 26 tile is widened by 7 on each side, keeping
        // the centre. Nothing clips the mark: to stay on the tile it must keep within 7 to 33 of
        // that square.
        mark(c, {tile.minX() - 7, tile.minY() - 7, 40, 40});
        TextAttributes attributes;
        attributes.font = Font::systemFont(11);
        attributes.color = shown ? kBrand : Color::white(0.45);
        attributes.alignment = TextAlignment::Center;
        TextLayout::draw(c, name, {0, 33, s.width, 15}, attributes);
    };
}

void keypadMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    for (int row = 0; row < 3; ++row) {
        // Keys 4 wide at a step of 6 span 12 to 28, centred in the 40 square and 5 inside the
        // tab's tile.
        for (int col = 0; col < 3; ++col) c.fillRect({r.minX() + 12 + col * 6, r.minY() + 12 + row * 6, 4, 4});
    }
}

void listMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    for (int row = 0; row < 3; ++row) c.fillRect({r.minX() + 12, r.minY() + 13 + row * 6, 16, 3});
}

void barsMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    // The bars are 4, 8 and 12 high and share the baseline at y 26, so each top is the baseline
    // less the height. The 4.0 makes the height a double; an int variable expression would be a
    // narrowing error inside the braces.
    for (int i = 0; i < 3; ++i) c.fillRect({r.minX() + 12 + i * 6, r.minY() + 26 - (i + 1) * 4, 4, (i + 1) * 4.0});
}

void gridMark(GraphicsContext& c, const Rect& r) {
    c.setFillColor(Color::white(1, 0.9));
    // The remainder picks the column and the integer division the row: i = 2 is the left cell of
    // the second row.
    for (int i = 0; i < 4; ++i) c.fillRect({r.minX() + 12 + (i % 2) * 9, r.minY() + 12 + (i / 2) * 9, 7, 7});
}

std::vector<Picture> pictures() {
    return {
        {"welcome_bg.png",
         {320, 568},
         [](GraphicsContext& c, Size s) { verticalGradient(c, s, Color::whiteColor(), Color::rgb255(220, 232, 248)); }},
        {"welcome_logo.png",
         {101, 111},
         [](GraphicsContext& c, Size) {
             // Placed for the 101 wide picture: 8 is left free on either side. The numbers do not
             // follow the size above, so change both together.
             card(c, {8, 26, 85, 56});
         }},
        {"welcome_copyright.png",
         {103, 7},
         [](GraphicsContext& c, Size s) {
             // A plain bar stands where the line of text would be; a radius of half its height
             // makes the ends round.
             fillRounded(c, {10, 2, s.width - 20, 3}, 1.5, Color::white(0.75));
         }},
        {"login_bg.png",
         {320, 568},
         [](GraphicsContext& c, Size s) { verticalGradient(c, s, Color::rgb255(232, 240, 250), Color::whiteColor()); }},
        {"login_logo.png",
         {160, 80},
         [](GraphicsContext& c, Size) {
             card(c, {40, 6, 80, 56});
         }},
        {"login_input_bg.png",
         {280, 44},
         [](GraphicsContext& c, Size s) {
             // A stroke lies half on each side of its path, so the inset of 0.5 keeps a one pixel
             // outline whole inside the picture and on the pixel grid.
             fillRounded(c, {0.5, 0.5, s.width - 1, s.height - 1}, 6, Color::whiteColor());
             BezierPath border = BezierPath::roundedRect({0.5, 0.5, s.width - 1, s.height - 1}, 6);
             c.setStrokeColor(Color::white(0.8));
             c.stroke(border);
         }},
        {"login_icon_name.png", {20, 20}, person},
        {"login_icon_pass.png", {20, 20}, padlock},
        {"login_btn.png",
         {280, 44},
         [](GraphicsContext& c, Size s) {
             c.save();
             // The clip gives the gradient its rounded corners and so must be set before it is
             // drawn; the save and restore around them confine the clip to this drawing.
             c.clipToPath(BezierPath::roundedRect({0, 0, s.width, s.height}, 6));
             verticalGradient(c, s, kBrand, kBrandDark);
             c.restore();
         }},
        {"connect_icon_waiting.png", {40, 40}, ring},
        {"products_btn_2.png", {75, 70}, productTile("签到", Color::rgb255(32, 110, 200), cardMark)},
        {"products_btn_1.png", {75, 70}, productTile("余额查询", Color::rgb255(240, 150, 40), coinMark)},
        {"products_btn_qpboc.png", {75, 70}, productTile("闪付上送", Color::rgb255(60, 170, 120), waveMark)},
        {"products_btn_4.png", {75, 70}, productTile("信用卡还款", Color::rgb255(200, 70, 70), cardMark)},
        {"products_btn_transfer.png", {75, 70}, productTile("超级转账", Color::rgb255(90, 90, 200), arrowMark)},
        {"products_btn_recharge.png", {75, 70}, productTile("话费充值", Color::rgb255(30, 160, 190), phoneMark)},
        {"products_btn_radad_med.png", {75, 70}, productTile("检验缴费", Color::rgb255(220, 80, 120), crossMark)},
        {"texi.png", {75, 70}, productTile("出租车", Color::rgb255(230, 180, 30), carMark)},
        {"galaxy.png", {909, 568}, galaxy},
        {"tab_1_n.png", {80, 50}, tabButton("收款", false, keypadMark)},
        {"tab_1_h.png", {80, 50}, tabButton("收款", true, keypadMark)},
        {"tab_2_n.png", {80, 50}, tabButton("交易记录", false, listMark)},
        {"tab_2_h.png", {80, 50}, tabButton("交易记录", true, listMark)},
        {"tab_3_n.png", {80, 50}, tabButton("营业概况", false, barsMark)},
        {"tab_3_h.png", {80, 50}, tabButton("营业概况", true, barsMark)},
        {"tab_4_n.png", {80, 50}, tabButton("产品", false, gridMark)},
        {"tab_4_h.png", {80, 50}, tabButton("产品", true, gridMark)},
    };
}

}  // namespace

// Building the list draws nothing, it only gathers names, sizes and drawing functions; each
// picture is drawn just before it is written, in the list's order.
int main(int argc, char** argv) { return picture_sheet::writeAll(argc, argv, pictures()); }
