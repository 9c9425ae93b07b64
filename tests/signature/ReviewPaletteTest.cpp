// The drawing palette driven by touches through a window: what it records for strokes,
// taps, the eraser and texts, undo, clear, export and import, and what it draws.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "signature/ReviewPalette.h"

using namespace pos;
using platform::Point;

namespace {

class ReviewPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared application outlives a test, so it is reset at both ends to keep one test's
        // window out of the next.
        platform::Application::shared().reset();
        window = std::make_shared<platform::Window>();
        auto screen = std::make_shared<platform::ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->setBackgroundColor(platform::Color::whiteColor());
        // The origin (10, 100) is repeated as the offsets in inWindow and pixelAt; move the three
        // together or the touches and pixel checks miss the palette.
        palette = ReviewPalette::initWithFrame(platform::Rect(10, 100, 300, 200));
        palette->color = 6;
        screen->view()->addSubview(palette);
    }
    void TearDown() override { platform::Application::shared().reset(); }

    // Points in the palette's coordinates.
    void stroke(const std::vector<Point>& points, bool lift = true) {
        // Needs at least one point, since front() of an empty vector is undefined; a single point
        // makes a tap. The touch is lifted where the last move ended, and the stroke test expects
        // that position to be recorded only once.
        window->touchDown(inWindow(points.front()));
        for (size_t i = 1; i < points.size(); ++i) window->touchMove(inWindow(points[i]));
        if (lift) window->touchUp(inWindow(points.back()));
    }
    Point inWindow(Point p) const { return {p.x + 10, p.y + 100}; }
    platform::Pixel pixelAt(Point p) { return window->renderImage()->pixel(int(p.x) + 10, int(p.y) + 100); }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ReviewPalette> palette;
};

const platform::Pixel kPaletteWhite{255, 255, 255, 255};

}  // namespace

TEST_F(ReviewPaletteTest, StrokeIsRecordedAndDrawnInBlack) {
    stroke({{20, 50}, {60, 50}, {100, 50}});
    ASSERT_EQ(palette->objects().size(), 1u);
    const auto& line = *palette->objects()[0];
    EXPECT_EQ(line.type, ReviewPalette::kObjectLine);
    EXPECT_EQ(line.points, (std::vector<Point>{{20, 50}, {60, 50}, {100, 50}}));
    EXPECT_EQ(palette->colors(), std::vector<int>{6});
    EXPECT_EQ(palette->sizes(), std::vector<int>{1});
    EXPECT_EQ(palette->currents().size(), 3u);  // kept until the next touch
    auto ink = pixelAt({80, 50});
    // The sum of three channels runs to 765, so a limit of 60 accepts nearly black pixels without
    // demanding pure black.
    EXPECT_LT(ink.r + ink.g + ink.b, 60);
    EXPECT_EQ(pixelAt({80, 60}), kPaletteWhite);  // 3 points wide: nothing 10 points away
}

TEST_F(ReviewPaletteTest, TapLeavesAOnePointLineThatDrawsNothing) {
    stroke({{40, 40}});
    ASSERT_EQ(palette->objects().size(), 1u);
    EXPECT_EQ(palette->objects()[0]->points.size(), 1u);
    EXPECT_EQ(pixelAt({40, 40}), kPaletteWhite);
}

TEST_F(ReviewPaletteTest, StrokeWithoutAnEndIsRecordedWhenTheNextTouchBegins) {
    stroke({{10, 10}, {50, 10}}, false);
    // A cancelled touch records no object, but its points stay pending. The next touch down turns
    // them into a line before starting its own points, and the width is taken at that moment: it
    // is set to 2 after the stroke was drawn, and 2 is what sizes() holds.
    window->sendTouches(platform::TouchPhase::Cancelled, {inWindow({50, 10})});  // the end never comes
    EXPECT_TRUE(palette->objects().empty());
    palette->width = 2;
    window->touchDown(inWindow({10, 80}));
    ASSERT_EQ(palette->objects().size(), 1u);
    EXPECT_EQ(palette->objects()[0]->points, (std::vector<Point>{{10, 10}, {50, 10}}));
    EXPECT_EQ(palette->sizes(), std::vector<int>{2});
    EXPECT_EQ(palette->currents(), (std::vector<Point>{{10, 80}}));
}

TEST_F(ReviewPaletteTest, UndoRemovesTheLastObjectAndClearEmptiesEverything) {
    // Undo with nothing recorded must leave the palette empty rather than fail.
    palette->undo();
    EXPECT_TRUE(palette->objects().empty());
    stroke({{10, 10}, {40, 10}});
    stroke({{10, 30}, {40, 30}});
    palette->undo();
    ASSERT_EQ(palette->objects().size(), 1u);
    EXPECT_EQ(palette->objects()[0]->points.front(), (Point{10, 10}));
    // The points of the last stroke normally stay in currents() until the next touch, so undo has
    // to drop them along with the object.
    EXPECT_TRUE(palette->currents().empty());
    palette->clear();
    EXPECT_TRUE(palette->objects().empty() && palette->colors().empty() && palette->sizes().empty());
    EXPECT_EQ(pixelAt({20, 10}), kPaletteWhite);
}

TEST_F(ReviewPaletteTest, LoadingItsOwnExportDoublesEveryObject) {
    stroke({{10, 10}, {40, 10}});
    stroke({{10, 30}, {40, 30}});
    // Loading appends instead of replacing: two objects plus the two exported make four, with
    // index 2 holding the same pointer as index 0. Colours grow in step with objects, and loading
    // nullopt leaves the list alone.
    palette->loadData(palette->getData());
    ASSERT_EQ(palette->objects().size(), 4u);
    EXPECT_EQ(palette->objects()[2], palette->objects()[0]);  // shared objects
    EXPECT_EQ(palette->colors().size(), 4u);
    palette->loadData(std::nullopt);
    EXPECT_EQ(palette->objects().size(), 4u);
}

TEST_F(ReviewPaletteTest, EraserStrokesAreRecordedAsEntrySevenAndClearThePixels) {
    palette->width = 6;
    stroke({{20, 100}, {200, 100}});
    palette->state = ReviewPalette::kStateEraser;
    // The eraser runs down x = 100 and crosses the thick line at (100, 100). The later check at
    // (50, 100) is 50 points from the crossing, so the ink there must survive.
    stroke({{100, 80}, {100, 120}});
    EXPECT_EQ(palette->colors(), (std::vector<int>{6, ReviewPalette::kEraserColor}));
    // Erased pixels are transparent in the palette's own drawing: the white screen shows through.
    EXPECT_EQ(pixelAt({100, 100}), kPaletteWhite);
    auto kept = pixelAt({50, 100});
    EXPECT_LT(kept.r, 60);
}

TEST_F(ReviewPaletteTest, TextModeRecordsATypedTextAndNothingForAnEmptyOne) {
    palette->state = ReviewPalette::kStateText;
    stroke({{20, 20}});
    auto field = palette->textField();
    ASSERT_FALSE(field->isHidden());
    // With the field open, a touch outside it closes it and does not open another one, which is
    // why the next touch at (20, 20) is needed to bring it back.
    stroke({{250, 180}});  // outside the field with no text: hidden, nothing recorded
    EXPECT_TRUE(field->isHidden());
    EXPECT_TRUE(palette->objects().empty());

    stroke({{20, 20}});
    // The newline ends the entry and is not kept in the text. The recorded frame starts at the
    // touch that opened the field.
    ASSERT_TRUE(platform::UIDriver::type(field, "张三\n"));
    ASSERT_EQ(palette->objects().size(), 1u);
    EXPECT_EQ(palette->objects()[0]->type, ReviewPalette::kObjectText);
    EXPECT_EQ(palette->objects()[0]->text, "张三");
    EXPECT_EQ(palette->objects()[0]->frame.origin, (Point{20, 20}));
    EXPECT_TRUE(field->isHidden());
}
