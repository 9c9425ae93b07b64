// Drawing checked by pixel colours at chosen points, so font rasterisation may differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <limits>

#include <jpeglib.h>

#include "platform/foundation/Bundle.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"

using namespace platform;

namespace {

// Draws into small off-screen contexts, takes an image and compares single pixels with colours
// worked out by hand. Sample points lie away from edges where blending would make the value depend
// on the rasteriser, and a tolerance absorbs rounding. Text is judged by bounds and by counting
// ink rather than by exact shapes. The geometry, path and measuring tests need no context and
// compare numbers directly. Files that tests write go to the folder named by an environment
// variable, or to the working directory when it is unset.
std::filesystem::path output(const std::string& name) {
    const char* dir = std::getenv("POS_TEST_OUTPUT_DIR");
    return std::filesystem::path(dir ? dir : ".") / name;
}

// Each channel is compared by itself, alpha included, so a caller that leaves out the alpha also
// asserts that the pixel is opaque.
bool near(Pixel p, int r, int g, int b, int a = 255, int tol = 3) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol && std::abs(p.a - a) <= tol;
}

}  // namespace

TEST(Geometry, RectArithmetic) {
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10);
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersection(Rect(20, 20, 1, 1)).isNull());
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_TRUE(a.contains(Point{0, 0}));
    EXPECT_FALSE(a.contains(Point{10, 5}));  // right edge outside
    // The sides move outwards to whole numbers: 0.2 to 1.2 becomes 0 to 2, and 0.5 to 1.5 becomes
    // 0 to 2.
    EXPECT_EQ(Rect(0.2, 0.5, 1, 1).integral(), Rect(0, 0, 2, 2));
    // The operation chained last acts on the point first: (1, 0) turns to (0, 1), then moves to
    // (10, 1). The other order would give (0, 11).
    auto t = AffineTransform::translation(10, 0).rotated(M_PI / 2);
    Point p = t.apply(Point{1, 0});
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST(GraphicsContext, FillsClipsAndBlends) {
    auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
    ctx->setFillColor(Color::rgb255(255, 0, 0));
    ctx->fillRect(Rect(0, 0, 40, 40));
    ctx->save();
    ctx->clipToRect(Rect(0, 0, 20, 40));
    ctx->setFillColor(Color::rgb255(0, 0, 255));
    // The rectangle is 40 wide on purpose: only the clip can keep its right half from turning
    // blue.
    ctx->fillRect(Rect(0, 0, 40, 20));
    ctx->restore();
    // Clear erases whatever the fill colour is. It is set after restore(), so it works without the
    // clip, which would have kept the ellipse at x 20 to 40 from being cleared.
    ctx->setBlendMode(BlendMode::Clear);
    ctx->fillEllipse(Rect(20, 20, 20, 20));
    auto img = ctx->makeImage();
    EXPECT_TRUE(near(img->pixel(5, 5), 0, 0, 255));    // blue inside the clip
    EXPECT_TRUE(near(img->pixel(30, 5), 255, 0, 0));   // clip kept the red
    EXPECT_EQ(img->pixel(30, 30).a, 0);                // cleared by the ellipse
    // The pixel's centre is about 12 from the ellipse's centre at (30, 30), beyond its radius of
    // 10.
    EXPECT_TRUE(near(img->pixel(21, 21), 255, 0, 0));  // corner of the ellipse's box stays
}

TEST(GraphicsContext, TakenImageHoldsWhatASnapshotHolds) {
    for (const bool opaque : {false, true}) {
        auto ctx = GraphicsContext::makeImageContext({30, 20}, opaque, 2);
        ctx->setFillColor(Color::rgb(0.2, 0.6, 0.9, 0.5));
        ctx->fillRect(Rect(3, 4, 20, 10));
        // The snapshot must come first, because takeImage() is handed the context itself and
        // leaves ctx moved from.
        const auto snapshot = ctx->makeImage();
        const auto taken = GraphicsContext::takeImage(std::move(ctx));
        ASSERT_TRUE(snapshot && taken) << opaque;
        EXPECT_EQ(taken->size(), snapshot->size()) << opaque;
        EXPECT_EQ(taken->scale(), 2) << opaque;
        EXPECT_EQ(taken->rgbaPixels(), snapshot->rgbaPixels()) << opaque;
        // Half of the colour: over the opaque context's black, or kept as half-covered.
        EXPECT_TRUE(opaque ? near(taken->pixel(20, 20), 26, 77, 115) : near(taken->pixel(20, 20), 51, 153, 230, 128))
            << opaque;
    }
    EXPECT_FALSE(GraphicsContext::takeImage(nullptr));
}

TEST(GraphicsContext, GradientAlphaAndMask) {
    auto ctx = GraphicsContext::makeImageContext({100, 10}, false, 1);
    // With no stop positions given, the two colours span the whole line: x = 50 is about half way,
    // near 128.
    ctx->drawLinearGradient({{Color::blackColor(), Color::whiteColor()}, {}}, {0, 0}, {100, 0}, DrawsBeforeStart | DrawsAfterEnd);
    auto img = ctx->makeImage();
    EXPECT_LT(img->pixel(2, 5).r, 20);
    EXPECT_GT(img->pixel(97, 5).r, 235);
    EXPECT_NEAR(img->pixel(50, 5).r, 128, 6);

    // The left mask pixel is opaque and the right one clear. Stretched to 20 wide they cover about
    // ten columns each, so columns 2 and 17 are far from the seam. On the left, alpha 0.5 leaves
    // 0.5 * 255, about 128.
    auto mask = Image::fromPixels(2, 1, {0, 0, 0, 255, 0, 0, 0, 0});
    auto m = GraphicsContext::makeImageContext({20, 10}, false, 1);
    m->clipToMask(Rect(0, 0, 20, 10), mask);
    m->setAlpha(0.5);
    m->setFillColor(Color::rgb255(0, 255, 0));
    m->fillRect(Rect(0, 0, 20, 10));
    auto out = m->makeImage();
    EXPECT_NEAR(out->pixel(2, 5).a, 128, 3);
    EXPECT_EQ(out->pixel(17, 5).a, 0);
}

TEST(Image, PixelsRoundTripThroughPNGAndCaps) {
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255};
    auto img = Image::fromPixels(2, 2, rgba);
    ASSERT_TRUE(img);
    EXPECT_TRUE(near(img->pixel(1, 0), 255, 0, 0, 128, 2));
    auto png = img->pngData();
    ASSERT_TRUE(png);
    auto back = Image::fromData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(0, 0), img->pixel(0, 0));
    EXPECT_EQ(back->pixel(1, 1), img->pixel(1, 1));
    // Both inputs begin with the signature bytes of their format and then break off, so
    // recognising the format is not enough to yield an image.
    EXPECT_FALSE(Image::fromData(Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4}));
    EXPECT_FALSE(Image::fromData(Bytes{0xFF, 0xD8, 0xFF, 0, 0}));
    // A 2 x 2 image needs 16 bytes, four for each pixel.
    EXPECT_FALSE(Image::fromPixels(2, 2, {1, 2, 3}));

    // A 3x3 image with a red border stretched to 30x30 keeps thin red caps.
    std::vector<uint8_t> px(9 * 4, 255);
    // Index 4 is the centre of the 3 x 3 grid and stays white. The others lose green and blue,
    // which leaves the red and alpha of 255 from the initial fill.
    for (int i = 0; i < 9; ++i) {
        bool border = i != 4;
        px[i * 4 + 1] = px[i * 4 + 2] = border ? 0 : 255;
    }
    auto framed = Image::fromPixels(3, 3, px)->resizable({1, 1, 1, 1});
    auto ctx = GraphicsContext::makeImageContext({30, 30}, false, 1);
    framed->draw(*ctx, Rect(0, 0, 30, 30));
    auto out = ctx->makeImage();
    EXPECT_TRUE(near(out->pixel(0, 15), 255, 0, 0));
    EXPECT_TRUE(near(out->pixel(15, 15), 255, 255, 255));
    // This point tells caps from plain scaling: stretched tenfold, the red border would reach x =
    // 9, while a cap of 1 ends before x = 3.
    EXPECT_TRUE(near(out->pixel(3, 15), 255, 255, 255));
}

TEST(Path, BoundsContainsAndRoundedRect) {
    BezierPath p = BezierPath::roundedRect(Rect(10, 10, 100, 50), 10);
    Rect b = p.bounds();
    EXPECT_NEAR(b.minX(), 10, 0.5);
    EXPECT_NEAR(b.maxY(), 60, 0.5);
    EXPECT_TRUE(p.contains({60, 35}));
    // The corner's arc is centred on (20, 20) with radius 10, and (11, 11) is about 12.7 away.
    EXPECT_FALSE(p.contains({11, 11}));  // cut off by the corner
    // The direction decides the bounds: through +y the lowest point is (0, 10), while the other
    // way round maxY would be about 0.
    BezierPath arc = BezierPath::arc({0, 0}, 10, 0, M_PI, true);
    EXPECT_NEAR(arc.bounds().maxY(), 10, 0.2);  // clockwise on screen goes through +y
}

TEST(Text, MeasuresWrapsAndShrinks) {
    Font f = Font::systemFont(17);
    Size one = TextLayout::sizeOfLine("收款金额 123", f);
    EXPECT_GT(one.width, 60);
    EXPECT_GT(one.height, 15);
    TextAttributes a;
    a.font = f;
    a.numberOfLines = 0;
    // A height of 0 sets no bound, so only the width of 100 forces the wrapping.
    Size wrapped = TextLayout::boundingSize("本人确认本次交易，同意将其计入本卡账户", a, {100, 0});
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, one.height * 2);
    EXPECT_GE(TextLayout::lineCount("本人确认本次交易，同意将其计入本卡账户", a, 100), 3);
    // The text has 19 full-width characters, about 323 wide at size 17, so fitting 150 takes a
    // size near 7.9.
    double fit = TextLayout::fittingFontSize("本人确认本次交易，同意将其计入本卡账户", f, 150, 0.3);
    EXPECT_LT(fit, 17);
    EXPECT_LE(TextLayout::sizeOfLine("本人确认本次交易，同意将其计入本卡账户", f.withSize(fit)).width, 150);
    // Text that already fits keeps its size exactly; it is not enlarged to fill the width.
    EXPECT_EQ(TextLayout::fittingFontSize("OK", f, 150, 0.3), 17);
    EXPECT_GT(Font::named("MicrosoftYaHei", 18).lineHeight(), 18);
}

// A bound beyond what the text engine can hold (the "no limit" a screen asks a text to be
// measured against) measures as no bound, the same in every build.
TEST(Text, AnUnboundedOrHugeBoundMeasuresAsNoBound) {
    TextAttributes a;
    a.font = Font::systemFont(17);
    a.numberOfLines = 0;
    const std::string text = "本人确认本次交易，同意将其计入本卡账户";
    const Size free = TextLayout::boundingSize(text, a, {100, 0});
    // Converting a double outside int's range to int is undefined in C++, so infinity and 1.9e22
    // must be caught before any such conversion. The largest int probes the edge, where any
    // further scaling would overflow.
    for (double bound : {std::numeric_limits<double>::infinity(), 1.9e22, double(std::numeric_limits<int>::max())}) {
        EXPECT_EQ(TextLayout::boundingSize(text, a, {100, bound}), free) << bound;
        EXPECT_EQ(TextLayout::boundingSize(text, a, {bound, bound}), TextLayout::boundingSize(text, a, {0, 0})) << bound;
    }
}

TEST(Text, DrawsInkInsideItsRect) {
    auto ctx = GraphicsContext::makeImageContext({200, 40}, false, 2);
    TextAttributes a;
    a.font = Font::boldSystemFont(20);
    a.color = Color::blackColor();
    a.alignment = TextAlignment::Center;
    TextLayout::draw(*ctx, "确认签名", Rect(50, 5, 100, 30), a);
    auto img = ctx->makeImage();
    img->writePNG(output("text.png"));
    int ink = 0, outside = 0;
    for (int y = 0; y < img->pixelHeight(); ++y)
        for (int x = 0; x < img->pixelWidth(); ++x) {
            // Pixels less than half covered are ignored, so a faint antialiased fringe counts
            // neither as ink nor as spill.
            if (img->pixel(x, y).a < 128) continue;
            // At scale 2 the rectangle's x range of 50 to 150 points is 100 to 300 in pixels. Only
            // the horizontal bounds are checked.
            if (x >= 100 && x < 300) ++ink;
            else ++outside;
        }
    EXPECT_GT(ink, 200);
    EXPECT_EQ(outside, 0);
}

TEST(Image, OrientationTurnsTheDrawingAndGreyBytes) {
    // 2 x 1: red then blue. Turned right (a quarter clockwise) it shows red above blue... on
    // the right edge: displayed 1 x 2 with red at the top.
    auto img = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    // The size and the red point are those of the picture as displayed. Turned left, for instance,
    // the red left end goes to the bottom, (0, 1) of a 1 x 2 picture.
    struct Case {
        ImageOrientation o;
        Size size;
        Point red;
    } cases[] = {
        {ImageOrientation::Up, {2, 1}, {0, 0}},   {ImageOrientation::Down, {2, 1}, {1, 0}},
        {ImageOrientation::Right, {1, 2}, {0, 0}}, {ImageOrientation::Left, {1, 2}, {0, 1}},
        {ImageOrientation::UpMirrored, {2, 1}, {1, 0}},
    };
    for (const auto& c : cases) {
        auto turned = img->withOrientation(c.o);
        EXPECT_EQ(turned->size(), c.size) << int(c.o);
        auto ctx = GraphicsContext::makeImageContext(c.size, false, 1);
        // The target has the displayed size, so nothing is scaled and each source pixel fills
        // exactly one output pixel.
        turned->draw(*ctx, Rect({0, 0}, c.size));
        auto out = ctx->makeImage();
        EXPECT_TRUE(near(out->pixel(int(c.red.x), int(c.red.y)), 255, 0, 0)) << int(c.o);
    }
    auto grey = img->grayPixels();
    ASSERT_EQ(grey.size(), 2u);
    EXPECT_EQ(grey[0], 76);  // 0.299 * 255
    EXPECT_EQ(grey[1], 29);  // 0.114 * 255
}

TEST(GraphicsContext, AntialiasingOffLeavesHardEdges) {
    auto ctx = GraphicsContext::makeImageContext({20, 20}, false, 1);
    ctx->setShouldAntialias(false);
    ctx->setFillColor(Color::blackColor());
    // The 0.3 offset keeps the ellipse's extremes off pixel boundaries, where antialiasing would
    // leave partial alpha.
    ctx->fillEllipse(Rect(0.3, 0.3, 19, 19));
    auto img = ctx->makeImage();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            uint8_t a = img->pixel(x, y).a;
            EXPECT_TRUE(a == 0 || a == 255) << x << "," << y;
        }
}

namespace {

// A small baseline JPEG of two flat halves, made with the same library the loader uses.
Bytes makeJpeg(int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // A null pointer and zero size make the library allocate the output buffer itself, and the
    // caller must free it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space, so that must be set first, and the
    // quality after them, or it would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        bool left = x < w / 2;
        row[x * 3] = left ? 220 : 20;
        row[x * 3 + 1] = 20;
        row[x * 3 + 2] = left ? 20 : 220;
    }
    // The library advances next_scanline itself as it takes rows. The same row is passed each time
    // because the picture does not change from top to bottom.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The pointer and size are final only after jpeg_finish_compress(), and the bytes must be
    // copied before the buffer is freed.
    Bytes data(out, out + size);
    free(out);
    jpeg_destroy_compress(&info);
    return data;
}

}  // namespace

TEST(Image, LoadsJpegAndNamedResources) {
    auto jpeg = Image::fromData(makeJpeg(32, 16));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 32);
    // JPEG is lossy, hence the tolerance of 12. Columns 4 and 28 also keep clear of the colour
    // change at x = 16, where the halves bleed into each other.
    EXPECT_TRUE(near(jpeg->pixel(4, 8), 220, 20, 20, 255, 12));
    EXPECT_TRUE(near(jpeg->pixel(28, 8), 20, 20, 220, 255, 12));
    // A truncated JPEG gives at most a padded picture of its size, never a read past the data.
    Bytes cut = makeJpeg(32, 16);
    cut.resize(cut.size() / 3);
    // Refusing the cut file is accepted too; if an image comes back, it must have the full width.
    if (auto partial = Image::fromData(cut)) {
        EXPECT_EQ(partial->pixelWidth(), 32);
    }
    // Twenty bytes hold just the start marker and the JFIF segment, so the picture's dimensions
    // have not been reached.
    EXPECT_FALSE(Image::fromData(Bytes(cut.begin(), cut.begin() + 20)));  // header cut short

    auto dir = output("resources");
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(Image::fromPixels(4, 2, std::vector<uint8_t>(32, 255))->writePNG(dir / "arrow@2x.png"));
    auto data = makeJpeg(8, 8);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookup reads it.
    std::ofstream(dir / "logo.jpg", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    Bundle::main().addResourceDirectory(dir);
    auto arrow = Image::named("arrow.png");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->scale(), 2);
    // The file holds 4 x 2 pixels. Its "@2x" suffix is found from the plain name and halves the
    // size in points to 2 x 1.
    EXPECT_EQ(arrow->size(), (Size{2, 1}));
    EXPECT_EQ(Image::named("arrow.png"), arrow);  // cached
    auto logo = Image::named("logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixelWidth(), 8);
    EXPECT_EQ(Image::named("missing"), nullptr);
}

TEST(GraphicsContext, ShadowFallsAtItsOffsetAndPathsTransform) {
    auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
    // With no blur the shadow is a hard copy covering 10 to 30 on both axes, so (25, 25) shows
    // shadow alone and (35, 35) nothing.
    ctx->setShadow({10, 10}, 0, Color::blackColor());
    ctx->setFillColor(Color::rgb255(255, 0, 0));
    ctx->fillRect(Rect(0, 0, 20, 20));
    auto img = ctx->makeImage();
    EXPECT_TRUE(near(img->pixel(5, 5), 255, 0, 0));
    EXPECT_TRUE(near(img->pixel(25, 25), 0, 0, 0));
    EXPECT_EQ(img->pixel(35, 35).a, 0);

    BezierPath p = BezierPath::rect(Rect(0, 0, 10, 10));
    // Scaling acts before the move, so the far corner goes from 10 to 20 to 25. Moving first would
    // put the origin at 10.
    p.apply(AffineTransform::translation(5, 5).scaled(2, 2));
    EXPECT_EQ(p.bounds(), Rect(5, 5, 20, 20));
}

TEST(GraphicsContext, RadialGradientPathClipAndDashedStroke) {
    auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
    // Black at the centre to white at radius 20; nothing drawn past the end circle.
    ctx->drawRadialGradient({{Color::blackColor(), Color::whiteColor()}, {}}, {20, 20}, 0, {20, 20}, 20);
    auto img = ctx->makeImage();
    EXPECT_LT(img->pixel(20, 20).r, 20);
    // The pixel lies just over 10 from the centre, about half the radius, hence a middle grey.
    EXPECT_NEAR(img->pixel(30, 20).r, 128, 16);
    EXPECT_EQ(img->pixel(1, 1).a, 0);  // corner lies outside the end circle

    // A triangle clip keeps the lower-left half only.
    auto clip = GraphicsContext::makeImageContext({20, 20}, false, 1);
    BezierPath triangle;
    triangle.moveTo({0, 0});
    triangle.lineTo({20, 20});
    triangle.lineTo({0, 20});
    triangle.close();
    clip->clipToPath(triangle);
    clip->setFillColor(Color::rgb255(0, 0, 255));
    clip->fillRect(Rect(0, 0, 20, 20));
    auto clipped = clip->makeImage();
    EXPECT_TRUE(near(clipped->pixel(3, 16), 0, 0, 255));
    EXPECT_EQ(clipped->pixel(16, 3).a, 0);

    // A dashed line of 4 on, 4 off along y = 5.
    auto dash = GraphicsContext::makeImageContext({32, 10}, false, 1);
    BezierPath line;
    line.moveTo({0, 5});
    line.lineTo({32, 5});
    // A width of 2 centred on y = 5 covers y from 4 to 6 exactly, so row 5 is fully inked and its
    // alpha can be compared without tolerance.
    line.lineWidth = 2;
    line.dashPattern = {4, 4};
    dash->setStrokeColor(Color::blackColor());
    dash->stroke(line);
    auto dashed = dash->makeImage();
    // Dashes cover x from 0 to 4 and from 8 to 12, so columns 1 and 9 are inked and column 5 falls
    // in the gap.
    EXPECT_EQ(dashed->pixel(1, 5).a, 255);
    EXPECT_EQ(dashed->pixel(5, 5).a, 0);
    EXPECT_EQ(dashed->pixel(9, 5).a, 255);
    EXPECT_EQ(dashed->pixel(9, 1).a, 0);
}
