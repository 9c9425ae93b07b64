// Check box: pictures per style and state, taps released on and beside the box, and who is
// told about a toggle.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/CheckBoxView.h"

using namespace platform;
using pos::CheckBoxView;

namespace {

// The application is shared by the whole process, so it is reset on both sides of a test. The
// window and its root controller give the boxes a real view tree, which the touches need in order
// to find them.
class CheckBoxViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override { Application::shared().reset(); }

    // The root view also holds the box, so a box stays on screen until it is removed, even after
    // the caller drops the returned pointer.
    std::shared_ptr<CheckBoxView> addBox(Rect frame, int style = 2, bool checked = false) {
        auto box = std::make_shared<CheckBoxView>(frame, style, checked);
        root->view()->addSubview(box);
        return box;
    }
    // Touch down at the box's centre, lift at an offset from its frame's origin (in the
    // superview's coordinates).
    void pressAndRelease(const std::shared_ptr<CheckBoxView>& box, Point releaseAt) {
        // Touches are handed to the window in its own coordinates, hence both conversions to
        // nullptr. The press starts from the box's bounds, the release from the superview, because
        // the offset is counted from the frame's origin.
        Point down = box->convertPointTo(box->bounds().center(), nullptr);
        Point up = root->view()->convertPointTo({box->frame().minX() + releaseAt.x, box->frame().minY() + releaseAt.y},
                                                nullptr);
        window->touchDown(down);
        // An enabled box fades to 0.8 while held and a disabled one does not react. After the
        // release the alpha must be back at 1.0 wherever the finger was lifted, toggle or not.
        EXPECT_DOUBLE_EQ(box->alpha(), box->enabled() ? 0.8 : 1.0);
        window->touchUp(up);
        EXPECT_DOUBLE_EQ(box->alpha(), 1.0);
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(CheckBoxViewTest, EachStyleShowsItsOwnPictureForEachState) {
    const char* prefixes[] = {"cb_box_", "cb_dark_", "cb_glossy_", "cb_green_", "cb_mono_"};
    for (int style = 0; style < 5; ++style) {
        for (bool checked : {false, true}) {
            SCOPED_TRACE(style);
            EXPECT_EQ(CheckBoxView::imageNameForStyle(style, checked),
                      std::string(prefixes[style]) + (checked ? "on" : "off"));
            auto image = CheckBoxView::checkBoxImageForStyle(style, checked);
            ASSERT_TRUE(image) << "generated picture missing";
            // The picture is 5 from the left and centred in the fixed height of 36: one 20 high
            // would stand at y = 8.
            EXPECT_EQ(CheckBoxView::imageViewFrameForCheckBoxImage(image),
                      Rect(5, (36 - image->size().height) / 2, image->size().width, image->size().height));
        }
        // Comparing the encoded bytes catches a style whose two names lead to the same drawing.
        EXPECT_NE(CheckBoxView::checkBoxImageForStyle(style, true)->pngData(),
                  CheckBoxView::checkBoxImageForStyle(style, false)->pngData());
    }
    // Styles run from 0 to 4; the first number past either end yields no picture instead of
    // falling back to another style.
    EXPECT_FALSE(CheckBoxView::checkBoxImageForStyle(5, true));
    EXPECT_FALSE(CheckBoxView::checkBoxImageForStyle(-1, false));
}

TEST_F(CheckBoxViewTest, CreationForcesHeightAndSetCheckedOnlySwapsThePicture) {
    auto box = addBox(Rect(20, 40, 200, 80), 3, true);
    // The requested height of 80 is replaced by 36, while origin and width are kept. The label
    // starts at 32 and takes the rest of the width, 200 - 32 = 168.
    EXPECT_EQ(box->frame(), Rect(20, 40, 200, 36));
    EXPECT_EQ(box->textLabel()->frame(), Rect(32, 7, 168, 20));
    EXPECT_EQ(box->checkBoxImageView()->image(), CheckBoxView::checkBoxImageForStyle(3, true));
    int told = 0;
    box->stateChangedBlock = [&](CheckBoxView&) { ++told; };
    box->setChecked(false);
    EXPECT_EQ(box->checkBoxImageView()->image(), CheckBoxView::checkBoxImageForStyle(3, false));
    // Setting the state by code changes the picture but tells no one; only a touch reports a
    // toggle.
    EXPECT_EQ(told, 0);
}

TEST_F(CheckBoxViewTest, ReleasePositionAndEnabledDecideTheToggle) {
    struct Case {
        const char* name;
        bool enabled;
        Point releaseAt;  // from the frame's origin
        bool toggles;
    };
    // The tolerance around the box is one-sided: a release 4 to the left or 9 above still toggles,
    // while 2 past the right edge or 1 below the bottom does not.
    const Case cases[] = {
        {"inside", true, {100, 18}, true},
        {"left margin", true, {-4, 18}, true},
        {"top margin", true, {100, -9}, true},
        {"right of the box", true, {202, 18}, false},
        {"below the box", true, {100, 37}, false},
        {"far outside", true, {100, 300}, false},
        {"disabled inside", false, {100, 18}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh unchecked box, so the expected checked state equals whether it
        // toggled.
        auto box = addBox(Rect(40, 100, 200, 36));
        box->setEnabled(c.enabled);
        int told = 0;
        // The block is called after the state has changed, with the box itself as argument, so a
        // listener can read the new value from it.
        box->stateChangedBlock = [&](CheckBoxView& b) {
            EXPECT_EQ(&b, box.get());
            EXPECT_TRUE(b.checked());
            ++told;
        };
        pressAndRelease(box, c.releaseAt);
        EXPECT_EQ(box->checked(), c.toggles);
        EXPECT_EQ(told, c.toggles ? 1 : 0);
        EXPECT_EQ(box->checkBoxImageView()->image(), CheckBoxView::checkBoxImageForStyle(2, c.toggles));
        // The next case uses the same frame, so the old box has to leave the view or the boxes
        // would pile up on one spot.
        box->removeFromSuperview();
    }
}

TEST_F(CheckBoxViewTest, DisabledBoxIsDimmed) {
    auto box = addBox(Rect(40, 100, 200, 36));
    box->setEnabled(false);
    // Dimming falls on the picture and the label, not on the box's own alpha, which is why a
    // disabled box still reads 1.0 during a press.
    EXPECT_DOUBLE_EQ(box->checkBoxImageView()->alpha(), 0.6);
    EXPECT_FALSE(box->textLabel()->enabled);
    box->setEnabled(true);
    EXPECT_DOUBLE_EQ(box->checkBoxImageView()->alpha(), 1.0);
}

TEST_F(CheckBoxViewTest, TargetActionWinsOverTheBlockWhileTheTargetLives) {
    auto box = addBox(Rect(40, 100, 200, 36));
    auto target = std::make_shared<int>(0);
    int blockCalls = 0;
    // The action holds its target weakly. A strong capture would keep the target alive inside the
    // box, and the reset below would never hand the calls over to the block.
    box->setStateChangedTarget(target, [target = std::weak_ptr<int>(target)](CheckBoxView&) { ++*target.lock(); });
    box->stateChangedBlock = [&](CheckBoxView&) { ++blockCalls; };
    ASSERT_TRUE(UIDriver::tap(box));
    EXPECT_EQ(*target, 1);
    EXPECT_EQ(blockCalls, 0);
    target.reset();
    ASSERT_TRUE(UIDriver::tap(box));
    // With the target gone the second tap reaches the block, so its count goes from 0 to 1. The
    // box toggled both times, on and off again, and ends unchecked.
    EXPECT_EQ(blockCalls, 1);
    EXPECT_FALSE(box->checked());
}

TEST_F(CheckBoxViewTest, RendersEveryStyleCheckedUncheckedAndDisabled) {
    for (int style = 0; style < 5; ++style) {
        for (int checked = 0; checked < 2; ++checked) {
            // Columns are 150 apart for boxes 140 wide and rows 44 apart for boxes 36 high. The
            // last row ends at 232, above the disabled box at 250.
            auto box = addBox(Rect(10 + 150 * checked, 20 + 44 * style, 140, 36), style, checked);
            box->setText("记住密码 " + std::to_string(style));
        }
    }
    auto disabled = addBox(Rect(10, 250, 300, 36), 2, true);
    disabled->setText("不可用");
    disabled->setEnabled(false);
    root->view()->setBackgroundColor(Color::white(0.94));
    EXPECT_TRUE(UIDriver::isTextVisible("不可用"));
    EXPECT_TRUE(UIDriver::renderToPNG("check_boxes.png"));
}
