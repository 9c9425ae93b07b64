// A few drawn views compared with reference pictures kept beside this file. The comparison
// averages 4 x 4 pixel blocks, so glyph edges rasterised a little differently still match
// while a missing text, a moved shape or a wrong colour does not. Set POS_UPDATE_GOLDEN=1
// to write the references anew after an intended change of the drawing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/View.h"

using namespace platform;

namespace {

constexpr double kScale = 2;
constexpr int kBlock = 4;
constexpr int kChannelTolerance = 24;  // of 255, on a block's average

// The shift moves the drawing by a fraction of a pixel, as a different rasteriser might.
std::shared_ptr<Image> render(const std::shared_ptr<View>& view, double shift = 0) {
    view->layoutIfNeeded();
    auto ctx = GraphicsContext::makeImageContext(view->bounds().size, false, kScale);
    ctx->translate(shift, shift);
    view->layer()->renderInContext(*ctx);
    return ctx->makeImage();
}

struct Comparison {
    bool sameSize = false;
    int blocks = 0;
    int differing = 0;
    std::shared_ptr<Image> diff;  // red where blocks differ, over a faded copy of the actual
};

// Premultiplied channel sums of a block of the image, its window moved by (dx, dy) pixels;
// pixels outside the image count as clear.
std::array<double, 4> blockSums(const Image& image, int bx, int by, int w, int h, int dx, int dy) {
    std::array<double, 4> sum{};
    for (int y = by; y < std::min(h, by + kBlock); ++y)
        for (int x = bx; x < std::min(w, bx + kBlock); ++x) {
            Pixel p = image.pixel(x + dx, y + dy);
            double a = p.a / 255.0;
            sum[0] += p.r * a, sum[1] += p.g * a, sum[2] += p.b * a, sum[3] += p.a;
        }
    return sum;
}

Comparison compare(const Image& expected, const Image& actual) {
    Comparison c;
    int w = actual.pixelWidth(), h = actual.pixelHeight();
    c.sameSize = expected.pixelWidth() == w && expected.pixelHeight() == h;
    if (!c.sameSize) return c;
    std::vector<uint8_t> diff(static_cast<size_t>(w) * h * 4, 0);
    for (int by = 0; by < h; by += kBlock)
        for (int bx = 0; bx < w; bx += kBlock) {
            int n = (std::min(h, by + kBlock) - by) * (std::min(w, bx + kBlock) - bx);
            auto want = blockSums(expected, bx, by, w, h, 0, 0);
            // A block matches when the actual picture, moved by at most one pixel, matches it:
            // glyphs placed a pixel apart by another rasteriser still match.
            bool differs = true;
            for (int dy = -1; dy <= 1 && differs; ++dy)
                for (int dx = -1; dx <= 1 && differs; ++dx) {
                    auto got = blockSums(actual, bx, by, w, h, dx, dy);
                    bool close = true;
                    for (int k = 0; k < 4; ++k) close &= std::abs(want[k] - got[k]) / n <= kChannelTolerance;
                    differs = !close;
                }
            ++c.blocks;
            c.differing += differs;
            for (int y = by; y < std::min(h, by + kBlock); ++y)
                for (int x = bx; x < std::min(w, bx + kBlock); ++x) {
                    Pixel a = actual.pixel(x, y);
                    uint8_t* d = &diff[(static_cast<size_t>(y) * w + x) * 4];
                    d[0] = differs ? 255 : a.r / 3 + 170;
                    d[1] = differs ? 0 : a.g / 3 + 170;
                    d[2] = differs ? 0 : a.b / 3 + 170;
                    d[3] = 255;
                }
        }
    c.diff = Image::fromPixels(w, h, diff);
    return c;
}

// A handful of blocks may differ (antialiasing straddling block edges); a changed digit, a
// missing word or a shifted edge changes more.
bool matches(const Comparison& c) { return c.sameSize && c.differing <= 4; }

std::filesystem::path goldenPath(const std::string& name) {
    return std::filesystem::path(POS_GOLDEN_DIR) / (name + ".png");
}

void expectMatchesGolden(const std::string& name, const std::shared_ptr<View>& view) {
    auto actual = render(view);
    ASSERT_TRUE(actual);
    actual->writePNG(UIDriver::outputPath(name + ".actual.png"));
    const char* update = std::getenv("POS_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(actual->writePNG(goldenPath(name)));
        return;
    }
    auto expected = Image::fromFile(goldenPath(name));
    ASSERT_TRUE(expected) << "no reference picture " << goldenPath(name);
    Comparison c = compare(*expected, *actual);
    ASSERT_TRUE(c.sameSize) << name << ": " << actual->pixelWidth() << "x" << actual->pixelHeight() << " against "
                            << expected->pixelWidth() << "x" << expected->pixelHeight();
    if (c.diff) c.diff->writePNG(UIDriver::outputPath(name + ".diff.png"));
    EXPECT_TRUE(matches(c)) << name << ": " << c.differing << " of " << c.blocks
                            << " blocks differ; see " << UIDriver::outputPath(name + ".diff.png");
}

// Rounded, bordered and shadowed card, a horizontal gradient, a dashed ring, an image drawn
// aspect-fit and cut by a round mask, and a bar turned about its top-left anchor.
std::shared_ptr<View> layersScene() {
    auto root = std::make_shared<View>(Rect(0, 0, 160, 120));
    root->setBackgroundColor(Color::whiteColor());

    auto card = std::make_shared<View>(Rect(10, 10, 60, 40));
    card->setBackgroundColor(Color::rgb255(0, 107, 187));
    auto* l = card->layer().get();
    l->cornerRadius = 8;
    l->borderWidth = 2;
    l->borderColor = Color::rgb255(20, 20, 60);
    l->shadowOpacity = 0.6;
    l->shadowOffset = {4, 4};
    l->shadowRadius = 0;
    root->addSubview(card);

    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame(Rect(90, 10, 60, 40));
    gradient->colors = {Color::rgb255(227, 0, 0), Color::rgb255(255, 220, 0)};
    gradient->startPoint = {0, 0.5};
    gradient->endPoint = {1, 0.5};
    root->layer()->addSublayer(gradient);

    auto ring = std::make_shared<ShapeLayer>();
    ring->setFrame(Rect(10, 62, 48, 48));
    ring->path = BezierPath::ovalInRect(Rect(4, 4, 40, 40));
    ring->fillColor = Color::clearColor();
    ring->strokeColor = Color::rgb255(0, 150, 60);
    ring->lineWidth = 4;
    ring->lineDashPattern = {8, 4};
    root->layer()->addSublayer(ring);

    // A 2 x 1 picture, red then blue, shown aspect-fit in a square: a band across the middle.
    auto picture = std::make_shared<Layer>();
    picture->name = "picture";
    picture->setFrame(Rect(66, 62, 40, 40));
    picture->contents = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    picture->contentsGravity = ContentsGravity::ResizeAspect;
    picture->backgroundColor = Color::rgb255(230, 230, 230);
    auto round = std::make_shared<ShapeLayer>();
    round->setFrame(Rect(0, 0, 40, 40));
    round->path = BezierPath::ovalInRect(Rect(0, 0, 40, 40));
    picture->setMask(round);
    root->layer()->addSublayer(picture);

    auto bar = std::make_shared<Layer>();
    bar->setAnchorPoint({0, 0});
    bar->setBounds(Rect(0, 0, 40, 8));
    bar->setPosition({116, 66});
    bar->setTransform(AffineTransform::rotation(M_PI / 4));
    bar->backgroundColor = Color::rgb255(120, 0, 160);
    bar->opacity = 0.5;
    root->layer()->addSublayer(bar);
    return root;
}

// A red button with a white title, a right-aligned amount, a rounded text field with its
// placeholder and a secure field that shows dots.
std::shared_ptr<View> controlsScene(const std::string& amount) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 130));
    root->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto button = std::make_shared<Button>(Rect(10, 10, 180, 36));
    button->setBackgroundColor(Color::rgb255(227, 0, 0));
    button->layer()->cornerRadius = 4;
    button->setTitle("确认签名");
    button->setTitleColor(Color::whiteColor());
    root->addSubview(button);
    auto label = std::make_shared<Label>(Rect(10, 52, 180, 20));
    label->setText(amount);
    label->setTextAlignment(TextAlignment::Right);
    root->addSubview(label);
    auto field = std::make_shared<TextField>(Rect(10, 78, 180, 20));
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->placeholder = "请输入卡号";
    field->font = Font::systemFont(14);
    root->addSubview(field);
    auto secure = std::make_shared<TextField>(Rect(10, 104, 180, 20));
    secure->borderStyle = TextBorderStyle::Line;
    secure->secureTextEntry = true;
    secure->setText("123456");
    secure->font = Font::systemFont(14);
    root->addSubview(secure);
    return root;
}

class TwoSections : public TableViewDataSource {
public:
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int section) override { return section == 0 ? 2 : 3; }
    std::string titleForHeader(TableView&, int section) override { return section == 0 ? "今日" : "昨日"; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("Row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Row");
        cell->textLabel()->setText("消费 " + std::to_string(ip.section * 10 + ip.row));
        cell->detailTextLabel()->setText("￥" + std::to_string(ip.row + 1) + ".00");
        cell->accessoryType = ip.row == 0 ? TableViewCellAccessoryType::DisclosureIndicator : TableViewCellAccessoryType::None;
        return cell;
    }
};

std::shared_ptr<View> tableScene(TwoSections& source) {
    auto table = std::make_shared<TableView>(Rect(0, 0, 200, 150));
    table->rowHeight = 30;
    table->dataSource = &source;
    table->reloadData();
    table->selectRow(IndexPath{0, 1}, false);
    return table;
}

}  // namespace

TEST(GoldenImage, LayersWithBorderShadowGradientDashMaskAndAnchor) {
    expectMatchesGolden("layers", layersScene());
}

TEST(GoldenImage, ButtonLabelAndTextFields) {
    expectMatchesGolden("controls", controlsScene("金额 ￥12.00"));
}

TEST(GoldenImage, TableWithSectionHeadersAndASelectedRow) {
    TwoSections source;
    expectMatchesGolden("table", tableScene(source));
}

// The tolerance forgives antialiasing, not content: a changed word, a shifted shape or a lost
// mask each fail the comparison.
TEST(GoldenImage, ComparisonCatchesChangedTextAndShapes) {
    auto base = render(controlsScene("金额 ￥12.00"));
    EXPECT_TRUE(matches(compare(*base, *render(controlsScene("金额 ￥12.00")))));
    auto digit = compare(*base, *render(controlsScene("金额 ￥18.00")));
    EXPECT_FALSE(matches(digit)) << digit.differing << " of " << digit.blocks;
    auto word = compare(*base, *render(controlsScene("余额 ￥12.00")));
    EXPECT_FALSE(matches(word)) << word.differing << " of " << word.blocks;
    // Text and edges a fraction of a pixel off, as another rasteriser may place them, match.
    EXPECT_TRUE(matches(compare(*base, *render(controlsScene("金额 ￥12.00"), 0.25))));
    TwoSections source;
    EXPECT_TRUE(matches(compare(*render(tableScene(source)), *render(tableScene(source), 0.5))));

    auto layers = render(layersScene());
    auto moved = layersScene();
    moved->subviews().front()->setFrame(Rect(12, 10, 60, 40));
    EXPECT_FALSE(matches(compare(*layers, *render(moved))));
    auto unmasked = layersScene();
    for (auto& sub : unmasked->layer()->sublayers())
        if (sub->name == "picture") sub->setMask(nullptr);
    EXPECT_FALSE(matches(compare(*layers, *render(unmasked))));
}
