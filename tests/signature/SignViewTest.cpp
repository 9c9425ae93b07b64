// The signature screen in landscape: its layout on both screen sizes (rendered to PNG),
// strokes drawn through the UI driver, clearing, handing the image over and cancelling.
#include <gtest/gtest.h>

#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "signature/SignView.h"

using namespace pos;
using platform::Rect;
using platform::UIDriver;

namespace {

// One object plays both delegate roles, so a test can check that an action reached one of them and
// left the other alone.
class RecordingTrade : public TradeProcessDelegate, public SignatureCompleteDelegate {
public:
    void cancel() override { ++cancels; }
    void didSignature(const std::shared_ptr<platform::Image>& image) override { images.push_back(image); }
    int cancels = 0;
    std::vector<std::shared_ptr<platform::Image>> images;
};

class SignViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        // The setter hands back the version it replaces, which TearDown restores; version and
        // screen bounds are shared by the whole process and would otherwise leak into later tests.
        previousVersion = platform::DeviceSettings::setSystemVersion("8.1");
    }
    void TearDown() override {
        platform::Screen::main().setBounds(Rect(0, 0, 320, 568));
        platform::DeviceSettings::setSystemVersion(previousVersion);
        platform::Application::shared().reset();
    }
    // The bounds are given upright, 320 wide, and set before the view and window are created. The
    // final render must come before frames are read or touches sent, since it does the turned
    // layout.
    void show(double screenHeight) {
        platform::Screen::main().setBounds(Rect(0, 0, 320, screenHeight));
        screen = std::make_shared<SignView>();
        screen->setTradeDelegate(trade);
        screen->setSignatureCompleteDelegate(trade);
        window = std::make_shared<platform::Window>();
        window->setRootViewController(std::make_shared<platform::NavigationController>(screen));
        window->makeKeyAndVisible();
        window->renderImage();  // lays the window out turned
    }
    // A stroke across the palette, in window coordinates.
    void drawStroke() {
        const Rect p = screen->palette()->frame();
        UIDriver::pan(window, {p.minX() + 60, p.midY() - 30}, {p.maxX() - 60, p.midY() + 30}, 8);
    }
    Rect frameOf(const std::string& text) { return UIDriver::findByText(text)->frame(); }

    std::string previousVersion;
    // The view is given this pointer for both roles. The last test resets it to make the delegates
    // disappear, so nothing else in the fixture may keep a strong reference.
    std::shared_ptr<RecordingTrade> trade = std::make_shared<RecordingTrade>();
    std::shared_ptr<SignView> screen;
    std::shared_ptr<platform::Window> window;
};

// The limit of 100 on the channel sum keeps the grey border out, as 3 * 221 is 663, along with the
// paler edge pixels of a stroke.
bool isInk(platform::Pixel p) { return p.r + p.g + p.b < 100 && p.a == 255; }

int inkCount(const platform::Image& image) {
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) count += isInk(image.pixel(x, y));
    return count;
}

}  // namespace

TEST_F(SignViewTest, LaidOutInLandscapeOnBothScreenSizes) {
    // The palette and buttons keep their sizes and stay centred: (568 - 460) / 2 gives 54 and (480
    // - 460) / 2 gives 10, so both buttons also shift by 44. The label instead follows the screen,
    // 20 narrower than its width.
    const struct {
        double screenHeight;
        Rect palette, label, again, confirm;
        const char* png;
    } cases[] = {
        {568, {54, 74, 460, 160}, {0, 244, 548, 30}, {64, 284, 210, 30}, {294, 284, 210, 30}, "signature_568.png"},
        {480, {10, 74, 460, 160}, {0, 244, 460, 30}, {20, 284, 210, 30}, {250, 284, 210, 30}, "signature_480.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenHeight);
        show(c.screenHeight);
        // The upright height becomes the window's width, and the fixed 320 its height.
        EXPECT_EQ(window->bounds().size, (platform::Size{c.screenHeight, 320}));
        EXPECT_EQ(screen->palette()->frame(), c.palette);
        EXPECT_EQ(frameOf(SignView::kConsentText), c.label);
        EXPECT_EQ(frameOf("重新签名"), c.again);
        EXPECT_EQ(frameOf("确认签名"), c.confirm);
        EXPECT_TRUE(UIDriver::isTextVisible("持卡人签名"));
        EXPECT_EQ(platform::Application::shared().statusBarOrientation(), platform::InterfaceOrientation::LandscapeRight);
        drawStroke();
        EXPECT_TRUE(UIDriver::renderToPNG(c.png, window, 2));
    }
}

TEST_F(SignViewTest, ConfirmHandsOverTheDrawnStrokesAsA460By160Image) {
    show(568);
    drawStroke();
    // The whole pan must form one object; a stroke split by the driver's steps would still give an
    // image with ink, so it is checked here first.
    ASSERT_EQ(screen->palette()->objects().size(), 1u);
    ASSERT_TRUE(UIDriver::tapText("确认签名"));
    ASSERT_EQ(trade->images.size(), 1u);
    const auto& image = *trade->images[0];
    EXPECT_EQ(image.pixelWidth(), 460);
    EXPECT_EQ(image.pixelHeight(), 160);
    EXPECT_EQ(image.pixel(0, 0), (platform::Pixel{221, 221, 221, 255}));  // the border
    EXPECT_EQ(image.pixel(10, 10), (platform::Pixel{255, 255, 255, 255}));
    // The stroke spans 460 - 2 * 60 = 340 points across, so 200 dark pixels is a loose lower bound
    // that leaves room for softened edges.
    EXPECT_GT(inkCount(image), 200);
    EXPECT_EQ(trade->cancels, 0);
}

TEST_F(SignViewTest, SignAgainClearsThePalette) {
    show(568);
    drawStroke();
    ASSERT_TRUE(UIDriver::tapText("重新签名"));
    EXPECT_TRUE(screen->palette()->objects().empty());
    // Confirming with nothing drawn still hands over an image, which lets the test prove the
    // strokes are gone from the picture as well as from the object list.
    ASSERT_TRUE(UIDriver::tapText("确认签名"));
    ASSERT_EQ(trade->images.size(), 1u);
    EXPECT_EQ(inkCount(*trade->images[0]), 0);
}

TEST_F(SignViewTest, BackItemCancelsTheTradeWithoutSendingTheStrokes) {
    show(480);
    drawStroke();
    // A stroke is already on the palette, so this shows that leaving never delivers it: one cancel
    // and no image.
    ASSERT_TRUE(UIDriver::tapText("返回"));
    EXPECT_EQ(trade->cancels, 1);
    EXPECT_TRUE(trade->images.empty());
}

TEST_F(SignViewTest, GoneDelegatesMakeTheActionsDoNothing) {
    show(568);
    trade.reset();
    // The tap reports true because the button is still found and pressed; the point is that its
    // action copes with a delegate that no longer exists.
    EXPECT_TRUE(UIDriver::tapText("确认签名"));
    EXPECT_TRUE(UIDriver::tapText("返回"));
}
