// Draws the check box pictures into the folder given as the only argument: for each style
// prefix a checked ("on") and an unchecked ("off") 24 x 24 picture.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

using namespace platform;

namespace {

constexpr double kSide = 24;

struct BoxLook {
    std::string prefix;
    Gradient fill;
    Color border;
    Color mark;
    double cornerRadius;
};

std::vector<BoxLook> looks() {
    return {
        {"cb_box_", {{Color::whiteColor(), Color::white(0.88)}, {}}, Color::white(0.45), Color::white(0.15), 3},
        {"cb_dark_", {{Color::white(0.35), Color::white(0.15)}, {}}, Color::white(0.05), Color::whiteColor(), 3},
        {"cb_glossy_",
         {{Color::rgb255(150, 200, 245), Color::rgb255(40, 110, 200)}, {}},
         Color::rgb255(30, 80, 150),
         Color::whiteColor(),
         6},
        {"cb_green_",
         {{Color::rgb255(150, 216, 101), Color::rgb255(70, 140, 30)}, {}},
         Color::rgb255(50, 110, 20),
         Color::whiteColor(),
         4},
        {"cb_mono_", {{Color::whiteColor(), Color::whiteColor()}, {}}, Color::blackColor(), Color::blackColor(), 0},
    };
}

void drawBox(GraphicsContext& context, const BoxLook& look) {
    Rect box(2, 2, kSide - 4, kSide - 4);
    BezierPath outline = BezierPath::roundedRect(box, look.cornerRadius);
    context.save();
    context.clipToPath(outline);
    context.drawLinearGradient(look.fill, {0, box.minY()}, {0, box.maxY()});
    context.restore();
    context.setStrokeColor(look.border);
    context.setLineWidth(1.5);
    context.beginPath();
    context.addPath(outline);
    context.strokePath();
}

void drawMark(GraphicsContext& context, const BoxLook& look) {
    context.setStrokeColor(look.mark);
    context.setLineWidth(3);
    context.setLineCap(LineCap::Round);
    context.setLineJoin(LineJoin::Round);
    context.beginPath();
    context.moveTo({6.5, 12.5});
    context.addLineTo({10.5, 16.5});
    context.addLineTo({17.5, 7.5});
    context.strokePath();
}

bool writePicture(const std::filesystem::path& dir, const BoxLook& look, bool checked) {
    auto context = GraphicsContext::makeImageContext({kSide, kSide}, false, 1);
    drawBox(*context, look);
    if (checked) drawMark(*context, look);
    auto image = context->makeImage();
    return image && image->writePNG(dir / (look.prefix + (checked ? "on" : "off") + ".png"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    for (const auto& look : looks()) {
        if (!writePicture(dir, look, true) || !writePicture(dir, look, false)) {
            std::fprintf(stderr, "cannot write the %s pictures into %s\n", look.prefix.c_str(), argv[1]);
            return 1;
        }
    }
    return 0;
}
