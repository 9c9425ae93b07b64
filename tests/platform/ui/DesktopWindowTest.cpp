// The desktop window under a virtual display: it shows a sample screen and turns a mouse
// click into a tap (skipped when the virtual display cannot start). The control strip beside
// the screen is laid out, drawn and hit-tested headless.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/foundation/MainLoopWatchdog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/SceneFingerprint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/VirtualDisplay.h"

#if __has_include(<SDL.h>)
#include <SDL.h>
// Set only when the SDL header is found. Where it is missing, the blocks that push SDL events or
// use SDL's own window are left out: two resizing tests disappear as a whole, the others keep
// their drawing checks.
#define HAVE_SDL_EVENTS 1
#endif

using namespace platform;

namespace {

using test::VirtualDisplay;
// Null means that the virtual display could not start; SetUp below turns that into a skip, so the
// test bodies may use the pointer unchecked.
const VirtualDisplay* sharedDisplay() { return test::sharedVirtualDisplay(); }

// Six buttons that count their clicks, as the application's strip has.
struct CountingStrip {
    // One counter for each button. Its length also decides how many buttons are made, so that
    // index i names the same button in both lists.
    std::vector<int> clicks = std::vector<int>(6, 0);
    // Each action holds a plain pointer to this strip and its own index by value, so the strip
    // must outlive every copy of the buttons, and actions still waiting on the main loop too.
    std::vector<DesktopWindow::StripButton> buttons() {
        std::vector<DesktopWindow::StripButton> result;
        for (size_t i = 0; i < clicks.size(); ++i)
            result.push_back({"按钮" + std::to_string(i), [this, i] { ++clicks[i]; }});
        return result;
    }
    // Tells that some button ran, whichever it was. Tests wait on this and then compare the whole
    // list, so a click that reaches the wrong button fails at once with the index shown instead of
    // running into the timeout.
    int total() const {
        int sum = 0;
        for (int c : clicks) sum += c;
        return sum;
    }
};

// A fixed portrait size for the pure layout cases, which pass their size in and so do not depend
// on the shared screen's state.
const Size kPhone{320, 568};

}  // namespace

// Geometry alone, worked out from a phone size and a number of buttons; no window is opened and
// nothing is drawn.
TEST(DesktopWindowStrip, StandsRightOfTheScreenWithItsButtonsStackedInside) {
    const Rect panel = DesktopWindow::stripPanel(kPhone, 6);
    EXPECT_GE(panel.minX(), kPhone.width);
    EXPECT_EQ(panel.minY(), 0);
    EXPECT_EQ(panel.height(), kPhone.height);
    EXPECT_GT(panel.width(), 0);
    // With no buttons the panel is empty, and the two window sizes below follow from it: the
    // strip's right edge when there is one, otherwise just the phone.
    EXPECT_TRUE(DesktopWindow::stripPanel(kPhone, 0).isEmpty());
    EXPECT_EQ(DesktopWindow::windowSize(kPhone, 6), (Size{panel.maxX(), kPhone.height}));
    EXPECT_EQ(DesktopWindow::windowSize(kPhone, 0), kPhone) << "without a strip the window is the screen";

    const auto frames = DesktopWindow::stripButtonFrames(kPhone, 6);
    ASSERT_EQ(frames.size(), 6u);
    // The frames come from top to bottom in button order. Each has to lie wholly inside the panel
    // and be at least 30 points high.
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(panel.contains(frames[i])) << i;
        EXPECT_GE(frames[i].height(), 30) << i;
        if (i > 0) {
            // Strictly greater: frames that merely touch would fail, because the hit tests further
            // down need a gap between neighbours that belongs to no button.
            EXPECT_GT(frames[i].minY(), frames[i - 1].maxY()) << i;
        }
    }
}

// A landscape screen turns the phone in the window: the strip, its buttons and the window's
// size stay as they were, so a click meant for the strip still lands on it.
TEST(DesktopWindowStrip, StaysPutWhenTheScreenTurns) {
    const struct {
        const char* name;
        Size phone;
    } cases[] = {{"four-inch", kPhone}, {"three-and-a-half-inch", Size{320, 480}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Swaps the sides, so 320 by 568 becomes 568 by 320. The layout functions must give one
        // answer for both, which means that they cannot depend on which side is passed as the
        // width.
        const Size turned{c.phone.height, c.phone.width};
        const Rect panel = DesktopWindow::stripPanel(c.phone, 6);
        EXPECT_EQ(DesktopWindow::stripPanel(turned, 6), panel);
        // The panel has to start beyond the longer side, 568 points for the first case and 480 for
        // the second. Placed right of the portrait width of 320, it would be covered once the
        // screen turned.
        EXPECT_GE(panel.minX(), turned.width) << "clear of the turned screen";
        EXPECT_EQ(DesktopWindow::stripButtonFrames(turned, 6), DesktopWindow::stripButtonFrames(c.phone, 6));
        EXPECT_EQ(DesktopWindow::windowSize(turned, 6), DesktopWindow::windowSize(c.phone, 6));
        EXPECT_EQ(DesktopWindow::windowSize(turned, 0), turned) << "without a strip the window turns";
        // The point is taken from the upright layout and looked up in the turned one, as happens
        // when the mouse rests on a button while the phone turns.
        const Point typePin = DesktopWindow::stripButtonFrames(c.phone, 6)[3].center();
        EXPECT_EQ(DesktopWindow::stripButtonAt(turned, 6, typePin), std::optional<size_t>(3));
    }
}

// Frames are half open: the top-left corner belongs to a button and the bottom edge does not, so
// no point could count for two buttons. Points in the gaps, in the empty part of the panel and on
// the phone give no index.
TEST(DesktopWindowStrip, FindsTheButtonUnderAPoint) {
    const auto frames = DesktopWindow::stripButtonFrames(kPhone, 6);
    const struct {
        const char* name;
        Point point;
        std::optional<size_t> button;
    } cases[] = {
        {"first button's centre", frames[0].center(), 0},
        {"last button's centre", frames[5].center(), 5},
        {"third button's top-left corner", frames[2].origin, 2},
        {"third button's bottom edge", {frames[2].midX(), frames[2].maxY()}, std::nullopt},
        {"gap between buttons", {frames[1].midX(), (frames[1].maxY() + frames[2].minY()) / 2}, std::nullopt},
        {"panel below the buttons", {frames[5].midX(), kPhone.height - 2}, std::nullopt},
        {"phone screen left of the strip", {kPhone.width - 1, frames[0].midY()}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopWindow::stripButtonAt(kPhone, 6, c.point), c.button) << c.name;
}

// A click is a press point and a release point, and counts only when both fall on the same button.
// The return value says whether an action was handed over, not that it has run.
TEST(DesktopWindowStrip, AClickRunsItsButtonsActionOnceOnTheMainLoop) {
    CountingStrip strip;
    const auto buttons = strip.buttons();
    const auto frames = DesktopWindow::stripButtonFrames(kPhone, buttons.size());

    ASSERT_TRUE(DesktopWindow::clickStrip(buttons, kPhone, frames[3].center(), frames[3].center()));
    EXPECT_EQ(strip.total(), 0) << "the action waits for the main loop";
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return strip.clicks[3] == 1; }, seconds(5)));
    // One more turn of the loop. The wait above ends as soon as the count is 1, so an action
    // queued twice would only show up here.
    RunLoop::main()->runOnce(seconds(0));
    EXPECT_EQ(strip.clicks, (std::vector<int>{0, 0, 0, 1, 0, 0}));

    // Released on another button, in a gap or pressed on the phone's screen: no action.
    EXPECT_FALSE(DesktopWindow::clickStrip(buttons, kPhone, frames[1].center(), frames[2].center()));
    // One point below the second button's bottom edge lies in the gap, so even a press and release
    // at the very same place do nothing.
    EXPECT_FALSE(DesktopWindow::clickStrip(buttons, kPhone, {frames[1].midX(), frames[1].maxY() + 1},
                                           {frames[1].midX(), frames[1].maxY() + 1}));
    // The release is on a button, but the press was on the phone, so a drag that ends on the strip
    // does not trigger it.
    EXPECT_FALSE(DesktopWindow::clickStrip(buttons, kPhone, {10, frames[0].midY()}, frames[0].center()));
    // Gives an action queued by one of the refused clicks the chance to run before the total is
    // checked; without this turn the check could pass too early.
    RunLoop::main()->runOnce(seconds(0));
    EXPECT_EQ(strip.total(), 1);
}

// Composes the picture in memory at scale 2, without a display. Layout is in points and the
// picture in pixels, so every coordinate taken from a frame is doubled before a pixel is read.
TEST(DesktopWindowStrip, IsDrawnBesideTheComposedScreen) {
    Application::shared().reset();
    CountingStrip strip;
    const auto buttons = strip.buttons();
    const Size phone = Screen::main().bounds().size;
    auto picture = DesktopWindow::composeWindow(2, buttons);
    ASSERT_TRUE(picture);
    const Rect panel = DesktopWindow::stripPanel(phone, buttons.size());
    EXPECT_EQ(picture->pixelWidth(), static_cast<int>(panel.maxX() * 2));
    EXPECT_EQ(picture->pixelHeight(), static_cast<int>(phone.height * 2));
    EXPECT_TRUE(picture->writePNG(UIDriver::outputPath("desktop-window-strip.png")));

    // The screen without windows is black; the panel and its buttons have their own colours.
    EXPECT_EQ(picture->pixel(20, 20), (Pixel{0, 0, 0, 255}));
    const auto frames = DesktopWindow::stripButtonFrames(phone, buttons.size());
    // Read near the panel's bottom-left corner, 4 pixels in and 4 up, which is 2 points at this
    // scale. The button's colour is read 8 pixels inside its own top-left corner.
    const Pixel panelColour = picture->pixel(static_cast<int>(panel.minX() * 2 + 4), static_cast<int>(panel.maxY() * 2 - 4));
    const Pixel buttonColour = picture->pixel(static_cast<int>(frames[4].minX() * 2 + 8), static_cast<int>(frames[4].minY() * 2 + 8));
    EXPECT_NE(panelColour, (Pixel{0, 0, 0, 255}));
    EXPECT_NE(buttonColour, panelColour);
    // The title is drawn: white pixels inside the button.
    int white = 0;
    // Walks all the pixels of the fifth button and counts the pure white ones. Blended pixels at
    // the edges of the glyphs do not match, hence a modest lower bound instead of an exact count.
    for (int y = static_cast<int>(frames[4].minY() * 2); y < static_cast<int>(frames[4].maxY() * 2); ++y)
        for (int x = static_cast<int>(frames[4].minX() * 2); x < static_cast<int>(frames[4].maxX() * 2); ++x)
            if (picture->pixel(x, y) == Pixel{255, 255, 255, 255}) ++white;
    EXPECT_GT(white, 20);

    // Without buttons the window's picture is the screen alone.
    auto bare = DesktopWindow::composeWindow(2, {});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->pixelWidth(), static_cast<int>(phone.width * 2));
}

// A screen with two text fields, a key answering "7", a scrolling list and a landscape-only
// controller to present: what the desktop's keys, wheel and turning act on.
class DesktopInputTest : public ::testing::Test {
protected:
    // From the top: the first field at y 100, the second at 160, the key at 220 and the list from
    // 300 to 500. The tests below rely on these places for reading order, pointer positions and
    // free room above the fields.
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        second = std::make_shared<TextField>(Rect(40, 160, 240, 40));
        first = std::make_shared<TextField>(Rect(40, 100, 240, 40));
        // Added out of reading order: the order on screen counts, not the order of adding.
        root->view()->addSubview(second);
        root->view()->addSubview(first);
        key = std::make_shared<Button>(Rect(40, 220, 60, 40));
        key->setTitle("7");
        key->keyEquivalent = "7";
        key->addTarget(nullptr, [this](Control&) { ++keyTaps; }, TouchUpInside);
        root->view()->addSubview(key);
        list = std::make_shared<ScrollView>(Rect(0, 300, 320, 200));
        // Content of 1000 points in a list 200 high leaves 800 points to scroll, the limit the
        // wheel test checks.
        list->setContentSize({320, 1000});
        root->view()->addSubview(list);
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Ends any editing while the fixture's fields still exist and then resets the shared
    // application, so that focus and windows are not carried into the next test.
    void TearDown() override {
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        Application::shared().reset();
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<TextField> first, second;
    std::shared_ptr<Button> key;
    std::shared_ptr<ScrollView> list;
    std::shared_ptr<Window> window;
    int keyTaps = 0;
};

// The first field was added after the second, so a search in adding order would find nothing after
// it. Only a search by position, y 100 before y 160, leads to the second field.
TEST_F(DesktopInputTest, ReturnMovesToTheNextFieldInReadingOrder) {
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(DesktopWindow::focusNextField(*first));
    EXPECT_TRUE(second->isFirstResponder());
    // On the last field the call returns false and leaves the focus alone; what Return then does
    // is up to the caller.
    EXPECT_FALSE(DesktopWindow::focusNextField(*second)) << "the last field has no next one";
    EXPECT_TRUE(second->isFirstResponder());
}

// The key is matched against the control's key equivalent. Each refusal returns false without a
// tap, so the count stays at the 1 from the first press.
TEST_F(DesktopInputTest, AKeyTapsTheControlThatAnswersToItOnlyWhileVisibleAndEnabled) {
    EXPECT_TRUE(DesktopWindow::tapKeyEquivalent("7"));
    EXPECT_EQ(keyTaps, 1);
    EXPECT_FALSE(DesktopWindow::tapKeyEquivalent("8"));
    key->setEnabled(false);
    EXPECT_FALSE(DesktopWindow::tapKeyEquivalent("7"));
    // Enabled again before it is hidden, so that being hidden is the only reason left for the last
    // refusal.
    key->setEnabled(true);
    key->setHidden(true);
    EXPECT_FALSE(DesktopWindow::tapKeyEquivalent("7"));
    EXPECT_EQ(keyTaps, 1);
}

TEST_F(DesktopInputTest, EscTapsTheCancelOfABarEvenWhileTyping) {
    int cancels = 0, saves = 0;
    // Above the fields, clear of the keyboard the typing brings up.
    auto bar = std::make_shared<Toolbar>(Rect(0, 20, 320, 44));
    // Cancel and Save stand at the two ends of the bar with the flexible space between them.
    // Counting both shows that Escape picks Cancel, not just some button of the bar.
    bar->setItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [&](BarButtonItem&) { ++cancels; }),
                   BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace),
                   BarButtonItem::withSystemItem(BarButtonSystemItem::Save, [&](BarButtonItem&) { ++saves; })});
    root->view()->addSubview(bar);
    // No turn of the loop comes before the key press, so the bar is laid out here to give its
    // buttons their places.
    bar->layoutIfNeeded();
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(DesktopWindow::tapKeyEquivalent(Control::kEscapeKey));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(saves, 0);
    // The bar itself is hidden, not its button, so the search has to look at the containing views
    // as well as at the control.
    bar->setHidden(true);
    EXPECT_FALSE(DesktopWindow::tapKeyEquivalent(Control::kEscapeKey)) << "a hidden bar's Cancel is not tapped";
    EXPECT_EQ(cancels, 1);
}

// A negative amount moves towards the end of the content, 40 points a notch: -3 gives 120. -100
// would give 4120 from there but stops at 800, the content's 1000 less the visible 200, and +100
// comes back to 0, not below it.
TEST_F(DesktopInputTest, TheWheelScrollsTheListUnderThePointerWithinItsContent) {
    const Point inList{160, 400};
    EXPECT_TRUE(DesktopWindow::scrollAt(inList, -3));
    EXPECT_EQ(list->contentOffset().y, 120);
    EXPECT_TRUE(DesktopWindow::scrollAt(inList, -100));
    EXPECT_EQ(list->contentOffset().y, 800) << "stops at the content's end";
    EXPECT_TRUE(DesktopWindow::scrollAt(inList, 100));
    EXPECT_EQ(list->contentOffset().y, 0);
    // y 50 lies above the list, which starts at 300, so there is nothing to scroll and the call
    // returns false.
    EXPECT_FALSE(DesktopWindow::scrollAt({160, 50}, -3)) << "nothing scrolls above the list";
}

// The shown size follows the root controller of the window: once that allows landscape only, width
// and height swap.
TEST_F(DesktopInputTest, ALandscapeScreenTurnsTheShownScreenAndCentresPortraitWindows) {
    const Size portrait = Screen::main().bounds().size;
    EXPECT_EQ(DesktopWindow::screenSize(), portrait);
    struct Landscape : ViewController {
        unsigned supportedInterfaceOrientations() override { return MaskLandscape; }
    };
    window->setRootViewController(std::make_shared<Landscape>());
    const Size turned{portrait.height, portrait.width};
    EXPECT_EQ(DesktopWindow::screenSize(), turned);
    // A window that turns with the screen fills it and starts at the origin.
    EXPECT_EQ(DesktopWindow::windowOrigin(*window, turned), (Point{0, 0}));
    auto alert = std::make_shared<Window>();
    alert->windowLevel = Window::levelAlert;
    // The alert window stays portrait and is centred on the turned screen. With 320 by 568 turned
    // to 568 by 320 the origin is (124, -124): a negative y is right here, as the window is taller
    // than the screen and overhangs equally at top and bottom.
    EXPECT_EQ(DesktopWindow::windowOrigin(*alert, turned),
              (Point{(turned.width - portrait.width) / 2, (turned.height - portrait.height) / 2}));
    auto picture = DesktopWindow::composeScreen(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), static_cast<int>(turned.width));
    EXPECT_EQ(picture->pixelHeight(), static_cast<int>(turned.height));
}

// Equal fingerprints must mean that nothing visible changed, so two calls in a row have to agree,
// and each single change has to give a new value.
TEST_F(DesktopInputTest, TheSceneFingerprintMovesOnlyWhenWhatIsShownChanges) {
    const auto rest = SceneFingerprint::ofScreen();
    EXPECT_EQ(SceneFingerprint::ofScreen(), rest);
    // The changes pile up, so their order matters: the key's title and frame change while it is
    // still visible, and the field takes the focus before text is inserted. The ASSERT inside a
    // lambda leaves only that lambda, so the comparison after it still runs.
    const std::vector<std::function<void()>> changes{
        [&] { key->setTitle("8"); },
        [&] { key->setFrame(Rect(41, 220, 60, 40)); },
        [&] { key->setHidden(true); },
        [&] { list->setBackgroundColor(Color::rgb255(200, 0, 0)); },
        [&] { root->view()->addSubview(std::make_shared<View>(Rect(0, 0, 10, 10))); },
        [&] { ASSERT_TRUE(first->becomeFirstResponder()); },
        [&] { first->insertText("1"); },
    };
    auto before = rest;
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        const auto after = SceneFingerprint::ofScreen();
        EXPECT_NE(after, before) << "change " << i;
        // Each step is compared with the one before it, not with the start; otherwise a change
        // without effect would pass unnoticed after the first one.
        before = after;
    }
}

// A fresh application on the shared virtual display (skipped when it cannot start).
class DesktopWindowOnDisplay : public testing::Test {
protected:
    // A skip here keeps the test body from running. The environment has to be set before SDL is
    // asked for video, since SDL picks its display from it.
    void SetUp() override {
        const VirtualDisplay* display = sharedDisplay();
        if (!display) GTEST_SKIP() << "Xvfb could not start";
        setenv("DISPLAY", display->name().c_str(), 1);
        // On a desktop with a Wayland session SDL could otherwise open the window there instead of
        // on the virtual display.
        unsetenv("WAYLAND_DISPLAY");
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
    }
    // Runs after a skip too, so it uses nothing from the test. The test bodies destroy their
    // desktop window before this reset.
    void TearDown() override { Application::shared().reset(); }

    // The window opened with the strip's buttons beside the screen.
    static std::unique_ptr<DesktopWindow> openWithStrip(CountingStrip& strip) {
        // The strip is shared static state that is read when a window opens, so it is set just
        // before and cleared just after. The open window keeps its buttons, while the next one
        // opened without this helper gets none. The caller's strip must outlive the window.
        DesktopWindow::setControlStrip(strip.buttons());
        auto desktop = DesktopWindow::open(1.0);
        DesktopWindow::setControlStrip({});
        return desktop;
    }
};

TEST_F(DesktopWindowOnDisplay, ShowsTheKeyWindowUnderAVirtualDisplay) {
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto button = std::make_shared<Button>(Rect(40, 300, 240, 44));
    button->setBackgroundColor(Color::rgb255(0, 107, 187));
    button->setTitle("登录");
    int taps = 0;
    button->addTarget(nullptr, [&](Control&) { ++taps; }, TouchUpInside);
    auto label = std::make_shared<Label>(Rect(0, 100, 320, 40));
    label->setText("欢迎使用");
    label->setTextAlignment(TextAlignment::Center);
    root->view()->addSubview(button);
    root->view()->addSubview(label);
    struct Log : TextFieldDelegate {
        // Notes each edit before it is applied, as location, length and replacement, and allows
        // it: "0,0:x" inserts x at the start, and "2,1:" deletes one character at position 2.
        bool textFieldShouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
            changes.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
            return true;
        }
        bool textFieldShouldReturn(TextField&) override {
            ++returns;
            return true;
        }
        std::vector<std::string> changes;
        int returns = 0;
    } log;
    auto field = std::make_shared<TextField>(Rect(40, 200, 240, 40));
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->delegate = &log;
    root->view()->addSubview(field);
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto desktop = DesktopWindow::open(1.0);
    ASSERT_TRUE(desktop);
    // A frame has to be presented before the screenshot, which reads back what the window shows.
    // At scale 1.0 one pixel is one point, so the numbers below can be compared directly with the
    // frames.
    desktop->presentFrame();
    auto shot = desktop->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->writePNG(UIDriver::outputPath("desktop-window.png")));
    EXPECT_EQ(shot->pixelWidth(), 320);
    EXPECT_EQ(shot->pixelHeight(), 568);
    EXPECT_EQ(shot->pixel(5, 5), (Pixel{245, 245, 245, 255}));
    // Five points inside the button, whose corner is at (40, 300), and clear of its centred title.
    EXPECT_EQ(shot->pixel(45, 305), (Pixel{0, 107, 187, 255}));

#ifdef HAVE_SDL_EVENTS
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    // (160, 322) is the middle of the button: 40 + 240 / 2 and 300 + 44 / 2.
    down.button.x = 160;
    down.button.y = 322;
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    // SDL copies an event into its queue, so these structs can be changed and pushed again later.
    // Nothing reacts until pumpEvents takes the events out in order; the tap has then already been
    // counted.
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    desktop->pumpEvents();
    EXPECT_EQ(taps, 1);

    // A click in the text field focuses it; typed text and the editing keys go through its
    // delegate as the phone's keyboard would.
    down.button.y = up.button.y = 220;
    // Only y changed: 220 is the middle of the field, which runs from 200 to 240, and x 160 fits
    // both.
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    desktop->pumpEvents();
    ASSERT_TRUE(field->isFirstResponder());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The text sits in a fixed array inside the event, so the copy is bounded by the size of that
    // array.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "卡12");
    SDL_PushEvent(&text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    key.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&key);
    // Text, Backspace and Return are handled in one pass and in the order they were pushed; the
    // checks below depend on that order.
    desktop->pumpEvents();
    EXPECT_EQ(field->text(), "卡1");
    // Positions count characters, not bytes: the first character takes three bytes in UTF-8, yet
    // the last digit is at position 2. Return leaves no entry here, only in the returns counter.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"0,0:卡12", "2,1:"}));
    EXPECT_EQ(log.returns, 1);
    EXPECT_FALSE(field->isFirstResponder()) << "Return on the form's last field closes the keyboard";
    desktop->presentFrame();
    auto typed = desktop->screenshot();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->writePNG(UIDriver::outputPath("desktop-window-typed.png")));

    // A phone pad has no letters: what it could not have typed is dropped.
    field->keyboardType = KeyboardType::PhonePad;
    field->setText("");
    // Return closed the keyboard above, so the field needs the focus again before typed text can
    // reach it.
    ASSERT_TRUE(field->becomeFirstResponder());
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "+86 138a0b#");
    SDL_PushEvent(&text);
    desktop->pumpEvents();
    // From "+86 138a0b#" the space and the letters a and b are dropped, while plus, digits and
    // hash stay. The rest of the text is kept instead of the whole input being refused.
    EXPECT_EQ(field->text(), "+861380#");
    field->resignFirstResponder();
#endif
    // The log is destroyed before root, which was declared earlier and keeps the field alive. The
    // field must not be left pointing at it.
    field->delegate = nullptr;
    desktop.reset();
}

TEST_F(DesktopWindowOnDisplay, ItsStripButtonsAnswerMouseClicksUnderAVirtualDisplay) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    desktop->presentFrame();
    auto shot = desktop->screenshot();
    ASSERT_TRUE(shot);
    const Size phone = Screen::main().bounds().size;
    EXPECT_EQ(shot->pixelWidth(), static_cast<int>(DesktopWindow::stripPanel(phone, 6).maxX()));
    EXPECT_TRUE(shot->writePNG(UIDriver::outputPath("desktop-window-with-strip.png")));

#ifdef HAVE_SDL_EVENTS
    // The window has scale 1.0, so the button's centre in points can serve directly as the mouse
    // position in pixels.
    const Point target = DesktopWindow::stripButtonFrames(phone, 6)[1].center();
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = static_cast<int>(target.x);
    down.button.y = static_cast<int>(target.y);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    // Pumping only queues the button's action on the main loop, hence the wait. The extra turn
    // after it would expose an action that ran twice.
    desktop->pumpEvents();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return strip.total() > 0; }, seconds(5)));
    RunLoop::main()->runOnce(seconds(0));
    EXPECT_EQ(strip.clicks, (std::vector<int>{0, 1, 0, 0, 0, 0}));
#endif
    desktop.reset();
}

#ifdef HAVE_SDL_EVENTS
// A window resized to 800x600 draws the screen and the strip again at the scale that fits both
// whole, and a click lands where the button is drawn at that scale.
TEST_F(DesktopWindowOnDisplay, AResizedWindowFitsTheScreenAndTheStripAtTheNewScale) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    desktop->presentFrame();
    const Size phone = Screen::main().bounds().size;
    const Size whole = DesktopWindow::windowSize(phone, 6);
    // The event is made by hand with the new size in data1 and data2; the window has to take its
    // scale from what the event reports.
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 800;
    resized.window.data2 = 600;
    SDL_PushEvent(&resized);
    desktop->pumpEvents();
    // The smaller ratio wins, so that both sides fit. For a picture 568 points high the height
    // alone allows 600 / 568, about 1.056, and the width may lower that further.
    const double fitted = std::min(800 / whole.width, 600 / whole.height);
    EXPECT_DOUBLE_EQ(desktop->scale(), fitted);
    EXPECT_LE(whole.width * desktop->scale(), 800.0);
    EXPECT_LE(whole.height * desktop->scale(), 600.0);
    desktop->presentFrame();
    const Point target = DesktopWindow::stripButtonFrames(phone, 6)[2].center();
    // The target is passed in layout points, not multiplied by the new scale, unlike the pixel
    // positions in the SDL events above.
    desktop->queueMouse(DesktopWindow::MouseAction::Press, target);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, target);
    desktop->pumpEvents();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return strip.total() > 0; }, seconds(5)));
    RunLoop::main()->runOnce(seconds(0));
    EXPECT_EQ(strip.clicks, (std::vector<int>{0, 0, 1, 0, 0, 0}));
    desktop.reset();
}
// The SDL window the test's desktop window opened (the newest of the process).
SDL_Window* newestSdlWindow() {
    SDL_Window* newest = nullptr;
    // SDL numbers windows upwards from 1 within a process, so the last hit is the newest. Closed
    // windows leave gaps, which is why the search goes on past an empty id. The result is null
    // when no window is found.
    for (Uint32 id = 1; id < 1024; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id)) newest = window;
    return newest;
}

// A window the person resized to another shape than the picture's shows the picture fitted at
// its top left and the room left over (a column or a band) in the window's background, not
// black, in the pixels the desktop shows.
TEST_F(DesktopWindowOnDisplay, TheRoomAResizedWindowLeavesIsFilledWithTheWindowsBackground) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    desktop->presentFrame();
    SDL_Window* native = newestSdlWindow();
    ASSERT_TRUE(native);
    const Size whole = DesktopWindow::windowSize(Screen::main().bounds().size, 6);
    const Pixel background{28, 28, 28, 255};
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const double fitted = std::min(width / whole.width, height / whole.height);
        // A real resize goes through the display server and comes back later as an event, so the
        // loop below keeps pumping until the window has taken the new scale.
        SDL_SetWindowSize(native, width, height);
        ASSERT_TRUE(RunLoop::main()->runUntil(
            [&] {
                desktop->pumpEvents();
                // Comparing doubles exactly works only as long as the window gets its scale from
                // the same divisions; another order of arithmetic could end in the timeout.
                return desktop->scale() == fitted;
            },
            seconds(10)));
        desktop->presentFrame();
        auto shot = desktop->screenshot();
        ASSERT_TRUE(shot);
        // These stop the test on a mismatch, since the pixel positions below are worked out from
        // the requested size.
        ASSERT_EQ(shot->pixelWidth(), width);
        ASSERT_EQ(shot->pixelHeight(), height);
        const int pictureWidth = static_cast<int>(std::lround(whole.width * fitted));
        const int pictureHeight = static_cast<int>(std::lround(whole.height * fitted));
        // At least one side must leave more than 2 pixels over. Otherwise both blocks below would
        // be skipped and the test would hardly check anything.
        ASSERT_TRUE(pictureWidth < width - 2 || pictureHeight < height - 2) << "the shape leaves no room";
        EXPECT_TRUE(shot->writePNG(UIDriver::outputPath("desktop-window-resized-" + std::to_string(width) + ".png")));
        // Beside the picture, under it and in the far corner.
        if (pictureWidth < width - 2) {
            // One pixel further than the first free column, so that rounding at the picture's edge
            // does not matter.
            EXPECT_EQ(shot->pixel(pictureWidth + 1, height / 2), background);
            EXPECT_EQ(shot->pixel(width - 1, 0), background);
        }
        if (pictureHeight < height - 2) {
            EXPECT_EQ(shot->pixel(width / 2, pictureHeight + 1), background);
        }
        // The far corner lies outside the picture whether the room left over is a column or a
        // band.
        EXPECT_EQ(shot->pixel(width - 1, height - 1), background);
    }
    desktop.reset();
}
#endif

// The phone turns under a landscape-only screen while the mouse rests on a strip button: the
// window keeps its size, and the click meant for the strip reaches it, not the phone's screen.
TEST_F(DesktopWindowOnDisplay, AClickOnTheStripStillReachesItAfterTheScreenTurned) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    struct Landscape : ViewController {
        unsigned supportedInterfaceOrientations() override { return MaskLandscape; }
    };
    auto landscape = std::make_shared<Landscape>();
    // A key over the whole turned screen counts what reaches the phone.
    const Size portrait = Screen::main().bounds().size;
    // Width and height are swapped on purpose: the button has to cover the screen as it is after
    // the turn, so that any click reaching the phone is counted.
    auto key = std::make_shared<Button>(Rect(0, 0, portrait.height, portrait.width));
    int phoneTaps = 0;
    key->addTarget(nullptr, [&](Control&) { ++phoneTaps; }, TouchUpInside);
    landscape->view()->addSubview(key);
    auto window = std::make_shared<Window>();
    // Starts with a plain portrait controller, so that the first screenshot gives the size before
    // the turn.
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    desktop->presentFrame();
    auto before = desktop->screenshot();
    ASSERT_TRUE(before);
    // Taken from the portrait layout and kept, as the mouse does not move while the phone turns.
    const Point pin = DesktopWindow::stripButtonFrames(portrait, 6)[3].center();

    window->setRootViewController(landscape);
    desktop->presentFrame();
    // Makes sure that the screen really turned; without that, the equal sizes below would prove
    // nothing.
    ASSERT_GT(DesktopWindow::screenSize().width, DesktopWindow::screenSize().height);
    auto after = desktop->screenshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixelWidth(), before->pixelWidth());
    EXPECT_EQ(after->pixelHeight(), before->pixelHeight());
    EXPECT_TRUE(after->writePNG(UIDriver::outputPath("desktop-window-turned.png")));

    desktop->queueMouse(DesktopWindow::MouseAction::Press, pin);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, pin);
    desktop->pumpEvents();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return strip.total() > 0; }, seconds(5)));
    EXPECT_EQ(strip.clicks, (std::vector<int>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(phoneTaps, 0);
    desktop.reset();
}

// A press goes to the topmost window that takes it: an alert's button lying over a button of
// the screen beneath is the one clicked.
TEST_F(DesktopWindowOnDisplay, AClickOnAnAlertsButtonReachesTheAlertNotTheScreenBeneath) {
    auto desktop = DesktopWindow::open(1.0);
    ASSERT_TRUE(desktop);
    int screenTaps = 0, alertTaps = 0;
    auto screenRoot = std::make_shared<ViewController>();
    screenRoot->view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto screenButton = std::make_shared<Button>(Rect(40, 300, 240, 44));
    screenButton->setBackgroundColor(Color::rgb255(0, 107, 187));
    screenButton->setTitle("确定");
    screenButton->addTarget(nullptr, [&](Control&) { ++screenTaps; }, TouchUpInside);
    screenRoot->view()->addSubview(screenButton);
    auto screen = std::make_shared<Window>();
    screen->setRootViewController(screenRoot);
    screen->makeKeyAndVisible();

    auto alertRoot = std::make_shared<ViewController>();
    alertRoot->view()->setBackgroundColor(Color::clearColor());
    auto box = std::make_shared<View>(Rect(30, 220, 260, 130));
    box->setBackgroundColor(Color::rgb255(250, 250, 250));
    // The frame is relative to the box at (30, 220), so on screen the button covers x 60 to 260
    // and y 300 to 340. That lies within the screen's button, x 40 to 280 and y 300 to 344.
    auto alertButton = std::make_shared<Button>(Rect(30, 80, 200, 40));
    alertButton->setBackgroundColor(Color::rgb255(200, 60, 40));
    alertButton->setTitle("知道了");
    alertButton->addTarget(nullptr, [&](Control&) { ++alertTaps; }, TouchUpInside);
    box->addSubview(alertButton);
    alertRoot->view()->addSubview(box);
    auto alert = std::make_shared<Window>();
    // Not opaque and with a clear root view, so that the screen beneath stays visible around the
    // box. The alert level puts this window above the other one.
    alert->setOpaque(false);
    alert->windowLevel = Window::levelAlert;
    alert->setRootViewController(alertRoot);
    alert->makeKeyAndVisible();

    const Point onBoth{160, 320};  // the alert's button, over the screen's
    ASSERT_TRUE(screenButton->frame().contains(onBoth));
    desktop->presentFrame();
    auto shot = desktop->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->writePNG(UIDriver::outputPath("desktop-window-alert.png")));
    desktop->queueMouse(DesktopWindow::MouseAction::Press, onBoth);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, onBoth);
    desktop->pumpEvents();
    // Needs no turn of the loop: controls on the phone are tapped during pumpEvents, unlike the
    // strip's buttons, whose actions are queued.
    EXPECT_EQ(alertTaps, 1);
    EXPECT_EQ(screenTaps, 0);
    desktop.reset();
}

// A started window is the main loop's sleep: input put into its queue is handled without
// anyone pumping it, work posted from another thread wakes the loop, and a close by the
// person runs the window's close callback.
TEST_F(DesktopWindowOnDisplay, AStartedWindowWakesTheMainLoopForInputAndPostedWork) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    int closes = 0;
    desktop->start([&] { ++closes; });
    // Waits for the first frame, so that the window is up and running before input is queued.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return desktop->framesShown() > 0; }, seconds(30)));

    const Point target = DesktopWindow::stripButtonFrames(Screen::main().bounds().size, 6)[2].center();
    desktop->queueMouse(DesktopWindow::MouseAction::Press, target);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, target);
    // pumpEvents is deliberately not called here: the running loop has to pick up the queued click
    // by itself.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return strip.clicks[2] == 1; }, seconds(30)));

    // run() sleeps in the window until the other thread's work arrives.
    std::thread poster;
    // The thread is started from inside the loop, so its stop request arrives while run() is
    // active. That request cannot run before this block has returned, so poster is assigned by the
    // time it is joined. If posted work did not wake the loop, run() would not return.
    RunLoop::main()->post([&] {
        poster = std::thread([] { RunLoop::main()->post([] { RunLoop::main()->stop(); }); });
    });
    RunLoop::main()->run();
    poster.join();

    // Quit stands for the person closing the window. The callback is counted, and the window
    // reports itself closed before it is stopped and destroyed.
    desktop->queueKey(DesktopWindow::Key::Quit);
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return closes == 1; }, seconds(30)));
    EXPECT_TRUE(desktop->closed());
    desktop->stop();
    desktop.reset();
}

// A frame waits for the display server to take it. A server that stands still (starved on a
// busy machine) holds the main loop in that wait, which the freeze watchdog must not count as
// the app's own loop being stuck; the frame is shown once the server answers.
TEST_F(DesktopWindowOnDisplay, AFrameWaitingOnAStalledDisplayIsNotCountedAsAFrozenLoop) {
    CountingStrip strip;
    auto desktop = openWithStrip(strip);
    ASSERT_TRUE(desktop);
    desktop->start([] {});
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return desktop->framesShown() > 0; }, seconds(30)));

    // Atomic because the watchdog may report from a thread of its own.
    std::atomic<int> freezes{0};
    MainLoopWatchdog watchdog(std::chrono::milliseconds(300), [&](const MainLoopWatchdog::Freeze&) { ++freezes; });
    // Five times the watchdog's limit of 300 ms, so a stall counted as a freeze would have ample
    // time to be reported.
    const auto stalledFor = std::chrono::milliseconds(1500);
    const auto framesBefore = desktop->framesShown();
    // The display is held before the click is queued, so the frame that follows the click has to
    // wait for the server.
    auto stalled = sharedDisplay()->hold();
    // Set just before the server moves again: a frame seen shown while it is still unset was
    // shown without the server's answer, however late either thread ran.
    std::atomic<bool> serverAnswers{false};
    std::thread server([&] {
        std::this_thread::sleep_for(stalledFor);
        // Set before the release, not after it: otherwise a frame shown right after the release
        // could be mistaken for one shown too early.
        serverAnswers = true;
        stalled.release();
    });
    const Point target = DesktopWindow::stripButtonFrames(Screen::main().bounds().size, 6)[1].center();
    desktop->queueMouse(DesktopWindow::MouseAction::Press, target);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, target);
    bool shownBeforeTheServerAnswered = false;
    const bool shown = RunLoop::main()->runUntil(
        [&] {
            // Read before the frame count. The other way round, a server answering between the two
            // reads would hide a frame that was shown too early.
            const bool answered = serverAnswers.load();
            // Needs both the click's action and a newer frame than before the stall, as an earlier
            // frame says nothing about the wait.
            const bool frameShown = strip.clicks[1] == 1 && desktop->framesShown() > framesBefore;
            if (frameShown && !answered) shownBeforeTheServerAnswered = true;
            return frameShown;
        },
        seconds(30));
    // Joined before the ASSERT: leaving the test with a thread still joinable would end the whole
    // process, and the thread uses local variables of this test.
    server.join();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shownBeforeTheServerAnswered) << "the frame was shown without the server's answer";
    EXPECT_EQ(freezes.load(), 0) << "the server's stall was reported as the loop's";
    desktop->stop();
    desktop.reset();
}
