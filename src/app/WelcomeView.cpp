/*
 * Shows the welcome pictures and starts the timer that leads on to the log-in screen. Loading
 * hides the navigation bar and starts the timer, so the time runs from there and not from the
 * moment the screen appears; the pictures are added on appearing. The timer knows the view only
 * weakly and is stopped by whichever comes first, its first firing or the view's destruction.
 */
#include "app/WelcomeView.h"

#include <algorithm>

#include "app/LoginView.h"
#include "app/ScreenSwitch.h"
#include "core/GlobleData.h"
#include "core/KLEnvUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace pos {

namespace {

constexpr double kTallScreenHeight = 568;

// Hands back the view it was given, so that a call can stand directly inside addSubview().
std::shared_ptr<platform::View> welcomeView(std::shared_ptr<platform::View> view, const platform::Rect& frame) {
    view->setFrame(frame);
    view->setBackgroundColor(platform::Color::whiteColor());
    view->setContentMode(platform::ContentMode::Top);
    return view;
}

std::shared_ptr<platform::View> imageView(const std::string& name, const platform::Rect& frame) {
    return welcomeView(std::make_shared<platform::ImageView>(platform::Image::named(name)), frame);
}

}  // namespace

WelcomeView::~WelcomeView() {
    if (timer_) timer_->invalidate();
}

void WelcomeView::viewDidLoad() {
    initView();
    initData();
}

void WelcomeView::initView() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

void WelcomeView::initData() {
    std::weak_ptr<WelcomeView> weak = std::static_pointer_cast<WelcomeView>(shared());
    // Scheduled as repeating, so it must be invalidated by hand: timeFire() does so on the first
    // firing, and the block does it when the view is already gone.
    timer_ = platform::Timer::scheduled(
        platform::seconds(kShowSeconds), true,
        [weak](platform::Timer& timer) {
            // The locked pointer keeps the view alive through timeFire(), which takes it off the
            // navigation stack.
            if (auto self = weak.lock())
                self->timeFire(timer);
            else
                timer.invalidate();
        },
        platform::RunLoop::main());
}

void WelcomeView::viewDidAppear(bool) { showView(); }

void WelcomeView::showView() {
    const bool os7 = KLEnvUtil::systemVersion() >= 7.0f;
    // The tall layout is a phone's whose longer side is 568 points; other devices take the
    // shorter one.
    const platform::Size screen = platform::Screen::main().bounds().size;
    const bool phone = platform::Device::current().userInterfaceIdiom == platform::UserInterfaceIdiom::Phone;
    const bool tall = phone && std::max(screen.width, screen.height) >= kTallScreenHeight;
    // Below system version 7 the background starts 20 points higher, and the logo and the shorter
    // layout follow: the version moves from 420 to 400 and the footer from 454 to 434. The footer
    // is 34 points below the version in each layout, as in 480 and 514 for the tall one.
    const double backgroundY = os7 ? 0 : -20;
    const double logoY = os7 ? 305 : 285;
    const double versionY = tall ? 480 : (os7 ? 420 : 400);
    const double footerY = tall ? 514 : (os7 ? 454 : 434);

    auto root = view();
    root->addSubview(imageView("welcome_bg.png", {0, backgroundY, 320, tall ? 568.0 : 480.0}));
    root->addSubview(imageView("welcome_logo.png", {109, logoY, 101, 111}));
    auto version = std::make_shared<platform::Label>();
    version->setText(GlobleData::sharedInstance()->login_appver().value_or(""));
    version->setTextColor(platform::Color::rgb(0, 0, 1));
    version->setFont(platform::Font::systemFont(13));
    version->setTextAlignment(platform::TextAlignment::Center);
    root->addSubview(welcomeView(version, {108, versionY, 103, 25}));
    root->addSubview(imageView("welcome_copyright.png", {108, footerY, 103, 7}));

    auto window = platform::Application::shared().keyWindow();
    auto container = window ? window->rootViewController() : nullptr;
    // The tagged view lies outside this screen, in the window's root controller; without a window,
    // a root controller or that view the step is skipped.
    if (auto background = container ? container->view()->viewWithTag(kBackgroundTag) : nullptr) {
        background->setBackgroundColor(platform::Color::clearColor());
    }
}

void WelcomeView::timeFire(platform::Timer& timer) {
    // Stopped before anything else, so the change of screens cannot be started a second time.
    timer.invalidate();
    auto* navigation = navigationController();
    if (!navigation) return;
    ScreenSwitch::replaceStack(*navigation, std::make_shared<LoginView>(), "fromLeft");
}

}  // namespace pos
