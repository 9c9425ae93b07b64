// Draws the welcome and log-in screens' pictures into the folder given as the only argument:
// backgrounds, logos, the input row, its two icons, the log-in button and the waiting icon.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

using namespace platform;

namespace {

const Color kBrand = Color::rgb255(32, 110, 200);
const Color kBrandDark = Color::rgb255(20, 70, 140);

struct Picture {
    std::string name;
    Size size;
    std::function<void(GraphicsContext&, Size)> draw;
};

void verticalGradient(GraphicsContext& c, Size s, Color top, Color bottom) {
    c.drawLinearGradient(Gradient{{top, bottom}, {}}, {0, 0}, {0, s.height});
}

void fillRounded(GraphicsContext& c, const Rect& r, double radius, const Color& color) {
    c.setFillColor(color);
    c.fill(BezierPath::roundedRect(r, radius));
}

// A card with its stripe: the mark of the logos.
void card(GraphicsContext& c, const Rect& r) {
    fillRounded(c, r, r.height() * 0.12, kBrand);
    c.setFillColor(kBrandDark);
    c.fillRect({r.minX(), r.minY() + r.height() * 0.22, r.width(), r.height() * 0.16});
    fillRounded(c, {r.minX() + r.width() * 0.1, r.minY() + r.height() * 0.55, r.width() * 0.22, r.height() * 0.2}, 2,
                Color::rgb255(235, 200, 90));
}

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
    BezierPath shackle = BezierPath::arc({s.width / 2, s.height * 0.42}, s.width * 0.22, M_PI, 0, true);
    shackle.lineWidth = 2.2;
    c.setStrokeColor(Color::white(0.55));
    c.stroke(shackle);
    fillRounded(c, {s.width * 0.18, s.height * 0.42, s.width * 0.64, s.height * 0.52}, 2, Color::white(0.55));
}

std::vector<Picture> pictures() {
    return {
        {"welcome_bg.png",
         {320, 568},
         [](GraphicsContext& c, Size s) { verticalGradient(c, s, Color::whiteColor(), Color::rgb255(220, 232, 248)); }},
        {"welcome_logo.png",
         {101, 111},
         [](GraphicsContext& c, Size) {
             card(c, {8, 26, 85, 56});
         }},
        {"welcome_copyright.png",
         {103, 7},
         [](GraphicsContext& c, Size s) {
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
             c.clipToPath(BezierPath::roundedRect({0, 0, s.width, s.height}, 6));
             verticalGradient(c, s, kBrand, kBrandDark);
             c.restore();
         }},
        {"connect_icon_waiting.png", {40, 40}, ring},
    };
}

bool write(const std::filesystem::path& dir, const Picture& picture) {
    auto context = GraphicsContext::makeImageContext(picture.size, false, 1);
    picture.draw(*context, picture.size);
    auto image = context->makeImage();
    return image && image->writePNG(dir / picture.name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const auto& picture : pictures()) {
        if (!write(argv[1], picture)) {
            std::fprintf(stderr, "cannot write %s into %s\n", picture.name.c_str(), argv[1]);
            return 1;
        }
    }
    return 0;
}
