// Draws the check box pictures into the folder given as the only argument: for each style
// prefix a checked ("on") and an unchecked ("off") 24 x 24 picture; and the alert banners'
// 28 x 28 icons (a coloured disc with a white tick, cross, "i" or "!").
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

using namespace platform;

namespace {

// The points in drawMark are written for a side of 24 and do not scale with it; change them
// together.
constexpr double kSide = 24;

// One style of check box. Both states share the look, and the mark colour matters just for the
// checked picture.
struct BoxLook {
    std::string prefix;
    Gradient fill;
    Color border;
    Color mark;
    double cornerRadius;
};

// A new style needs just a new row, as main loops over the list. The mono style gives the same
// white twice, so its gradient comes out flat and drawBox needs no special case; its radius of 0
// gives square corners.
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

// The box runs from 2 to 22, and that margin leaves room for the part of the border that falls
// outside the outline.
void drawBox(GraphicsContext& context, const BoxLook& look) {
    Rect box(2, 2, kSide - 4, kSide - 4);
    BezierPath outline = BezierPath::roundedRect(box, look.cornerRadius);
    // The clip keeps the gradient within the rounded corners. It has to be undone before the
    // border is stroked, or the outer half of the line would be cut away.
    context.save();
    context.clipToPath(outline);
    // Both end points have the same x, so the colours change from top to bottom, from y 2 to y 22.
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
    // y grows downwards, so the middle point, at 16.5, is the low corner of the tick.
    context.moveTo({6.5, 12.5});
    context.addLineTo({10.5, 16.5});
    context.addLineTo({17.5, 7.5});
    context.strokePath();
}

// Draws one state of one style; the mark must come after the box, which would otherwise cover it.
// The name is prefix plus state, as in cb_box_on.png. The result is false if no image could be
// made or the file could not be written.
bool writePicture(const std::filesystem::path& dir, const BoxLook& look, bool checked) {
    auto context = GraphicsContext::makeImageContext({kSide, kSide}, false, 1);
    drawBox(*context, look);
    if (checked) drawMark(*context, look);
    auto image = context->makeImage();
    return image && image->writePNG(dir / (look.prefix + (checked ? "on" : "off") + ".png"));
}

enum class BannerMark { Tick, Cross, Info, Exclamation };

// Lines take the stroke colour and the dots of "i" and "!" take the fill colour, so both are set
// to white. The points are absolute, for a 28 x 28 picture.
void drawBannerMark(GraphicsContext& context, BannerMark mark) {
    context.setStrokeColor(Color::whiteColor());
    context.setFillColor(Color::whiteColor());
    context.setLineWidth(3);
    context.setLineCap(LineCap::Round);
    context.beginPath();
    switch (mark) {
    case BannerMark::Tick:
        context.moveTo({8, 14.5});
        context.addLineTo({12.5, 19});
        context.addLineTo({20, 9.5});
        break;
    case BannerMark::Cross:
        context.moveTo({9.5, 9.5});
        context.addLineTo({18.5, 18.5});
        // The second moveTo lifts the pen, so both bars belong to one path and are drawn by the
        // single strokePath after the switch.
        context.moveTo({18.5, 9.5});
        context.addLineTo({9.5, 18.5});
        break;
    case BannerMark::Info:
        context.moveTo({14, 12.5});
        context.addLineTo({14, 20});
        context.strokePath();
        // The dot is centred on the stem: 12.3 + 1.7 = 14. It ends at 9.7, and the stem's round
        // cap begins at 12.5 - 1.5 = 11, which leaves a gap of 1.3.
        context.fillEllipse(Rect(12.3, 6.3, 3.4, 3.4));
        return;
    case BannerMark::Exclamation:
        context.moveTo({14, 7.5});
        context.addLineTo({14, 15.5});
        context.strokePath();
        // The same gap as in the "i", turned over: the stem's cap ends at 17 and the dot starts at
        // 18.3.
        context.fillEllipse(Rect(12.3, 18.3, 3.4, 3.4));
        // The stem is already stroked, so this case returns instead of reaching the strokePath
        // that serves the tick and the cross.
        return;
    }
    context.strokePath();
}

bool writeBannerIcon(const std::filesystem::path& dir, const std::string& name, Color disc, BannerMark mark) {
    auto context = GraphicsContext::makeImageContext({28, 28}, false, 1);
    context->setFillColor(disc);
    context->fillEllipse(Rect(1, 1, 26, 26));
    drawBannerMark(*context, mark);
    auto image = context->makeImage();
    return image && image->writePNG(dir / name);
}

// The chain stops at the first icon that fails; icons written before it stay in the folder.
bool writeBannerIcons(const std::filesystem::path& dir) {
    return writeBannerIcon(dir, "bannerSuccess.png", Color::rgb255(52, 168, 83), BannerMark::Tick) &&
           writeBannerIcon(dir, "bannerFailure.png", Color::rgb255(214, 48, 49), BannerMark::Cross) &&
           writeBannerIcon(dir, "bannerNotify.png", Color::rgb255(41, 128, 205), BannerMark::Info) &&
           writeBannerIcon(dir, "bannerAlert.png", Color::rgb255(235, 150, 30), BannerMark::Exclamation);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit codes tell the caller what went wrong: 2 for a wrong number of arguments, 1 for a
    // picture that could not be written, 0 for success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    for (const auto& look : looks()) {
        // The first failure ends the run, with the pictures written so far left in place.
        if (!writePicture(dir, look, true) || !writePicture(dir, look, false)) {
            std::fprintf(stderr, "cannot write the %s pictures into %s\n", look.prefix.c_str(), argv[1]);
            return 1;
        }
    }
    if (!writeBannerIcons(dir)) {
        std::fprintf(stderr, "cannot write the banner icons into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
