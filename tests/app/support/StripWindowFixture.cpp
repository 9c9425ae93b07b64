/*
 * Runs the app against embedded peers in a real window on a virtual display and turns a person's
 * actions into window events. SetUp starts the peers, launches the app on the settings they filled
 * in, then opens the window with the control strip beside it; TearDown undoes this from the window
 * back to the peers. Input methods queue events and pump them at once, while waitFor pumps on each
 * turn of the main loop until a condition holds. Views are found by their text or through top(),
 * and centreOf turns them into window points for click.
 */
#include "tests/app/support/StripWindowFixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/GlobleData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "tests/support/VirtualDisplay.h"
#include "ui/trade/ResultView.h"
#include "ui/widgets/DrawerController.h"

namespace pos::test {

using platform::Application;
using platform::DesktopWindow;

void StripWindowFixture::SetUp() {
    // GTEST_SKIP returns from SetUp, but GoogleTest still runs TearDown, which therefore meets a
    // window, strip and delegate that were never made.
    if (!::test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
    if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
    ReaderManager::sharedInstance()->KLA_CloseDevice();
    std::string error;
    ASSERT_TRUE(peers.start(settings, &error)) << error;
    auto global = GlobleData::sharedInstance();
    global->setCallinParameter(std::nullopt);
    global->setHasLogin(false);
    global->setDeviceInfo(std::nullopt);  // the reader is chosen from the list every time
    Application::shared().reset();
    delegate = std::make_shared<AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    strip = std::make_unique<ControlStrip>(peers);
    std::vector<DesktopWindow::StripButton> buttons;
    // Title, action and current title are taken over from the strip's controls, so the strip
    // object must outlive the window that shows its buttons.
    for (auto& control : strip->controls()) buttons.push_back({control.title, control.action, control.currentTitle});
    DesktopWindow::setControlStrip(std::move(buttons));
    DesktopWindow::setStripStatus([this] { return strip->statusLines(); });
    desktop = DesktopWindow::open(windowScale_);
    // The buttons are handed over for this one opening; the open window keeps its own, which
    // clickStrip still finds.
    DesktopWindow::setControlStrip({});
    ASSERT_TRUE(desktop);
}

void StripWindowFixture::TearDown() {
    desktop.reset();
    // The status function captures this fixture and reads `strip`, so it is taken away before the
    // strip is dropped.
    DesktopWindow::setStripStatus(nullptr);
    strip.reset();
    if (auto* responder = platform::Responder::firstResponder()) responder->resignFirstResponder();
    Application::shared().reset();
    ReaderManager::sharedInstance()->KLA_CloseDevice();
    peers.stop();
}

bool StripWindowFixture::waitFor(const std::function<bool()>& predicate) {
    // Events are pumped before each check, so the predicate sees what the latest input did. The
    // wait gives up after kWait, 60 seconds, and callers assert on the result.
    return platform::RunLoop::main()->runUntil(
        [&] {
            if (desktop) desktop->pumpEvents();
            return predicate();
        },
        platform::seconds(kWait));
}

std::shared_ptr<platform::ViewController> StripWindowFixture::top() {
    // Null comes back both when there is no drawer yet and when its centre is not a navigation
    // controller.
    auto drawer = delegate->mainController();
    auto* navigation =
        drawer ? dynamic_cast<platform::NavigationController*>(drawer->centerViewController().get()) : nullptr;
    return navigation ? navigation->topViewController() : nullptr;
}

// A person clicks and types on a screen once it has come in: while a change of screen runs, the
// screen owns its clicks and keys.
void StripWindowFixture::click(platform::Point p) {
    platform::UIDriver::waitForEntrances();
    desktop->queueMouse(DesktopWindow::MouseAction::Press, p);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, p);
    desktop->pumpEvents();
}

void StripWindowFixture::drag(platform::Point from, platform::Point to) {
    desktop->queueMouse(DesktopWindow::MouseAction::Press, from);
    // Eight even steps, the last one on `to` itself: from x 100 to x 180 the drags come at 110,
    // 120 and so on up to 180, and the release follows at 180.
    for (int i = 1; i <= 8; ++i)
        desktop->queueMouse(DesktopWindow::MouseAction::Drag,
                            {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
    desktop->queueMouse(DesktopWindow::MouseAction::Release, to);
    desktop->pumpEvents();
}

void StripWindowFixture::type(const std::string& text) {
    platform::UIDriver::waitForEntrances();
    desktop->queueText(text);
    desktop->pumpEvents();
}

void StripWindowFixture::press(DesktopWindow::Key key) {
    platform::UIDriver::waitForEntrances();
    desktop->queueKey(key);
    desktop->pumpEvents();
}

platform::Point StripWindowFixture::centreOf(platform::View& view) {
    // The view must be in a window, since the pointer is dereferenced below. The centre goes from
    // the view's own coordinates to its window's, and that window's origin on the screen is then
    // added to give a point click can use.
    platform::Window* window = view.window();
    const platform::Rect b = view.bounds();
    return view.convertPointTo({b.midX(), b.midY()}, window) +
           DesktopWindow::windowOrigin(*window, DesktopWindow::screenSize());
}

bool StripWindowFixture::clickText(const std::string& text) {
    // A person clicks what an overlay shows once it has come in.
    platform::UIDriver::waitForEntrances();
    auto view = platform::UIDriver::findByText(text);
    if (!view) return false;
    click(centreOf(*view));
    return true;
}

void StripWindowFixture::clickStrip(const std::string& title) {
    const auto centre = desktop->stripButtonCentre(title);
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_TRUE(centre) << title;
    click(*centre);
    // One turn of the main loop without waiting, for work the click has left queued there.
    platform::RunLoop::main()->runOnce(platform::seconds(0));
}

bool StripWindowFixture::stripShows(const std::string& line) {
    const auto lines = strip->statusLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void StripWindowFixture::signInThroughTheChooser(std::shared_ptr<MainView>& main) {
    ASSERT_TRUE(clickText("登录"));
    ASSERT_TRUE(waitFor([] { return platform::UIDriver::isTextVisible("R8-EMU-0001"); }));
    ASSERT_TRUE(clickText("R8-EMU-0001"));
    std::shared_ptr<ResultView> result;
    // shown() gives the screen only once it has fully appeared, so the back button is not clicked
    // while the screen is still coming in.
    ASSERT_TRUE(waitFor([&] { return (result = shown<ResultView>()) != nullptr; }));
    ASSERT_EQ(result->tradeResult().returnCode, std::optional<std::string>("00"));
    click(centreOf(*result->backBtn()));
    ASSERT_TRUE(waitFor([&] { return (main = shown<MainView>()) != nullptr; }));
}

void StripWindowFixture::shot(const std::string& name) {
    // The current state is drawn first, so the picture does not show an earlier frame.
    desktop->presentFrame();
    auto picture = desktop->screenshot();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->writePNG(platform::UIDriver::outputPath(name)));
}

}  // namespace pos::test
