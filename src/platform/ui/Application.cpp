/*
 * Holds the application-wide state and drives the lifecycle from launch to termination. Lifecycle
 * changes generally call the delegate first and then post the matching notification. run() wraps
 * the main loop between launch and terminate, and stop() and exit() end that loop, the latter
 * leaving a status for run() to return. Windows report here when shown, hidden or made key, and
 * that list feeds both the drawing order and the choice of key window. The background task table
 * alone is guarded by a mutex.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/PhoneCallPrompt.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform {

Application& Application::shared() {
    // Allocated once and not deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static Application* app = new Application();
    return *app;
}

void Application::post(const char* name) { NotificationCenter::defaultCenter().post(name, {}, this); }

int Application::run(std::shared_ptr<ApplicationDelegate> delegate) {
    setDelegate(std::move(delegate));
    launch();
    std::unique_ptr<DesktopWindow> desktop;
    if (showsDesktopWindow()) desktop = DesktopWindow::open();
    // Closing the desktop window goes through stop(), so the quit handler hears of it as of other
    // quits.
    if (desktop) desktop->start([this] { stop(); });
    // Clears a status left by an earlier run, so a plain stop() returns 0.
    exitStatus_.reset();
    running_ = true;
    RunLoop::main()->run();
    running_ = false;
    desktop.reset();
    terminate();
    return exitStatus_.value_or(0);
}

bool Application::showsDesktopWindow() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, so CI="" does not suppress the window.
        return v && *v;
    };
    return (set("DISPLAY") || set("WAYLAND_DISPLAY")) && !set("POS_HEADLESS") && !set("CI");
}

void Application::stop() {
    if (quitHandler_) quitHandler_();
    RunLoop::main()->stop();
}

// The application's own exit takes the road of every other quit: inside run() the loop stops
// and the program ends as it does when the window closes, with the status given; elsewhere
// the application ends here, then the process.
void Application::exit(int status) {
    // An installed handler replaces the whole exit: neither the quit handler nor terminate() is
    // called from here.
    if (exitHandler_) return exitHandler_(status);
    if (running_) {
        // Stored before stopping, because run() reads it once the loop has returned.
        exitStatus_ = status;
        stop();
        return;
    }
    if (quitHandler_) quitHandler_();
    terminate();
    ProcessExit::finish(status, ProcessExit::Handlers::Skip);
}

bool Application::launch() {
    // The local copy keeps the delegate alive through the calls below, even if one of them
    // installs another.
    auto d = delegate_;
    bool ok = true;
    // A false from willFinishLaunching skips didFinishLaunching. Either way the application goes
    // on to become active, and the refusal shows only in the result.
    if (d) ok = d->willFinishLaunching(*this) && d->didFinishLaunching(*this);
    post(didFinishLaunchingNotification);
    state_ = ApplicationState::Active;
    if (d) d->didBecomeActive(*this);
    post(didBecomeActiveNotification);
    return ok;
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background) return;
    auto d = delegate_;
    if (d) d->willResignActive(*this);
    post(willResignActiveNotification);
    // Changes between the two callbacks: willResignActive still sees the old state,
    // didEnterBackground the new one.
    state_ = ApplicationState::Background;
    if (d) d->didEnterBackground(*this);
    post(didEnterBackgroundNotification);
}

void Application::enterForeground() {
    // Only a return from the background counts, so a call while active or before launch sends
    // nothing.
    if (state_ != ApplicationState::Background) return;
    auto d = delegate_;
    if (d) d->willEnterForeground(*this);
    post(willEnterForegroundNotification);
    state_ = ApplicationState::Active;
    if (d) d->didBecomeActive(*this);
    post(didBecomeActiveNotification);
}

void Application::terminate() {
    if (auto d = delegate_) d->willTerminate(*this);
    post(willTerminateNotification);
}

bool Application::receiveURL(const std::string& url, const std::string& sourceApplication) {
    auto d = delegate_;
    return d && d->openURL(*this, url, sourceApplication);
}

bool Application::performBackgroundFetch(std::function<void(BackgroundFetchResult)> completion) {
    auto d = delegate_;
    // The default interval of -1 refuses fetches, while 0, the minimum, lets them through.
    if (!d || fetchInterval_ < 0) return false;
    // A missing completion becomes an empty function, so the delegate can call it without a test.
    d->performFetch(*this, completion ? std::move(completion) : [](BackgroundFetchResult) {});
    return true;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    auto out = windows_;
    // The sort must be stable to keep windows of one level in the order they were shown: levels 0,
    // 2, 0 come out as first, third, second.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->windowLevel < b->windowLevel; });
    return out;
}

std::shared_ptr<Image> Application::renderScreen(double scale) {
    auto context = GraphicsContext::makeImageContext(Screen::main().bounds().size, false, scale);
    if (!context) return nullptr;
    context->setFillColor(Color::blackColor());
    context->fillRect(Screen::main().bounds());
    for (auto& window : windows()) window->renderOnScreen(*context);
    return context->makeImage();
}

unsigned Application::supportedInterfaceOrientations(Window* window) {
    auto d = delegate_;
    return d ? d->supportedInterfaceOrientations(*this, window) : MaskAllButUpsideDown;
}

void Application::setStatusBarOrientation(InterfaceOrientation o, bool) {
    // Posted before the change: observers find the new orientation in the payload while
    // statusBarOrientation() still gives the old one.
    NotificationCenter::defaultCenter().post(willChangeStatusBarOrientationNotification, {{"orientation", static_cast<int>(o)}}, this);
    statusBarOrientation_ = o;
    NotificationCenter::defaultCenter().post(didChangeStatusBarOrientationNotification, {}, this);
}

bool Application::openURL(const std::string& url) {
    if (!urlHandler_) return offerCall(url);
    bool opened = urlHandler_(url);
    // Only addresses the handler accepted are recorded.
    if (opened) openedURLs_.push_back(url);
    return opened;
}

bool Application::offerCall(const std::string& url) {
    const auto number = PhoneCallPrompt::numberOf(url);
    if (!number) return false;
    // A second call request reports true but shows nothing new, even for a different number.
    if (callPrompt_) return true;  // one prompt at a time, as on the phone
    // Shared by the two closures below, which run after this function has returned: the first sets
    // it and the second reads it to choose whether a further message follows.
    auto dialled = std::make_shared<bool>(false);
    callPrompt_ = PhoneCallPrompt::show(
        *number,
        [this, url, dialled] {
            openedURLs_.push_back(url);
            *dialled = true;
        },
        [this, dialled, number = *number] {
            // The prompt's window stays over the screen until the prompt has faded, then goes.
            callPrompt_.reset();
            // The address is noted as dialled, but this machine has no telephone: it says so.
            if (*dialled) callPrompt_ = PhoneCallPrompt::tellCannotDial(number, [this] { callPrompt_.reset(); });
        });
    return true;
}

bool Application::canOpenURL(const std::string& url) const {
    // With a handler installed this is true for any address, without asking the handler, so
    // openURL may still return false.
    return urlHandler_ || PhoneCallPrompt::numberOf(url).has_value();
}

Application::BackgroundTaskId Application::beginBackgroundTask(const std::string&, std::function<void()> expiration) {
    std::lock_guard lock(backgroundMutex_);
    // Ids start at 1, which keeps 0 free as invalidBackgroundTask.
    BackgroundTaskId id = nextTask_++;
    backgroundTasks_[id] = std::move(expiration);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
    std::lock_guard lock(backgroundMutex_);
    backgroundTasks_.erase(id);
}

void Application::expireBackgroundTasks() {
    std::map<BackgroundTaskId, std::function<void()>> tasks;
    {
        std::lock_guard lock(backgroundMutex_);
        // Copied so the handlers run without the lock. A handler that calls endBackgroundTask
        // takes the same non-recursive mutex and would otherwise deadlock. Expired tasks stay in
        // the table until they are ended.
        tasks = backgroundTasks_;
    }
    for (auto& [id, handler] : tasks)
        if (handler) handler();
}

void Application::windowShown(const std::shared_ptr<Window>& w) {
    // Showing a window again neither duplicates it nor moves it within its level.
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Application::windowHidden(const std::shared_ptr<Window>& w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // Hiding any other window leaves the key window alone. The loop runs from lowest to highest
    // and keeps the last match, so the most recently shown window on the highest level up to
    // normal wins. No key notification is posted here.
    if (keyWindow_.lock() == w) {
        keyWindow_.reset();
        // The topmost normal window left becomes key again.
        for (auto& other : windows())
            if (other->windowLevel <= Window::levelNormal) keyWindow_ = other;
    }
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
    auto old = keyWindow_.lock();
    if (old == w) return;
    // Sent while keyWindow() still returns the old window; the second notification follows the
    // switch.
    if (old) NotificationCenter::defaultCenter().post(Window::didResignKeyNotification, {}, old.get());
    keyWindow_ = w;
    NotificationCenter::defaultCenter().post(Window::didBecomeKeyNotification, {}, w.get());
}

void Application::reset() {
    // Walks a copy, since hiding a window can lead to windowHidden, which erases from windows_.
    auto windows = windows_;
    for (auto& w : windows) w->setHidden(true);
    windows_.clear();
    keyWindow_.reset();
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    statusBarOrientation_ = InterfaceOrientation::Portrait;
    urlHandler_ = nullptr;
    openedURLs_.clear();
    callPrompt_.reset();
    exitHandler_ = nullptr;
    {
        std::lock_guard lock(backgroundMutex_);
        backgroundTasks_.clear();
    }
    fetchInterval_ = fetchIntervalNever;
    idleTimerDisabled = false;
}

}  // namespace platform
