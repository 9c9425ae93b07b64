#pragma once
// The application object: its delegate and lifecycle (launch, active, background, terminate,
// with their notifications), windows and the key window, status bar orientation, URL opening
// through a handler the host installs (without one, a "tel:" address offers the call as the
// phone does), background tasks and fetch, and the idle timer.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Orientation.h"

namespace platform {

class Application;
class Image;
class View;
class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class BackgroundFetchResult { NewData = 0, NoData = 1, Failed = 2 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool willFinishLaunching(Application&) { return true; }
    virtual bool didFinishLaunching(Application&) { return true; }
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual bool openURL(Application&, const std::string& /*url*/, const std::string& /*sourceApplication*/) { return false; }
    virtual void performFetch(Application&, std::function<void(BackgroundFetchResult)> completion) {
        completion(BackgroundFetchResult::NoData);
    }
    virtual void didReceiveMemoryWarning(Application&) {}
    // The orientations the application allows in a window (the phone reads them from the
    // application's settings when the delegate does not answer).
    virtual unsigned supportedInterfaceOrientations(Application&, Window*) { return MaskAllButUpsideDown; }
    // The application's own window, which hosts the application-wide overlays (none here).
    virtual std::shared_ptr<Window> mainWindow() const { return nullptr; }

    // The application-wide busy overlay, written and read back by the overlay prompts.
    std::shared_ptr<View> hud;
};

class Application {
public:
    using BackgroundTaskId = unsigned long long;
    static constexpr BackgroundTaskId invalidBackgroundTask = 0;
    static constexpr double fetchIntervalMinimum = 0;
    static constexpr double fetchIntervalNever = -1;

    static constexpr const char* didFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
    static constexpr const char* willResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* didEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* willTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr const char* willChangeStatusBarOrientationNotification =
        "UIApplicationWillChangeStatusBarOrientationNotification";
    static constexpr const char* didChangeStatusBarOrientationNotification =
        "UIApplicationDidChangeStatusBarOrientationNotification";

    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }

    // The process entry's loop: launches with the delegate, shows the desktop window when
    // showsDesktopWindow() says so, and runs the main loop until stop() or until the desktop
    // window is closed, or until exit(); then terminates. Returns the exit status (exit()'s).
    int run(std::shared_ptr<ApplicationDelegate> delegate);
    // A person runs the application on a display: DISPLAY or WAYLAND_DISPLAY is set, and
    // neither POS_HEADLESS nor CI (automated runs) is.
    static bool showsDesktopWindow();
    void stop();

    // Lifecycle, driven by the host (the process entry, the desktop window, tests).
    bool launch();
    void enterBackground();
    void enterForeground();
    void terminate();
    // A URL opened by another application: handed to the delegate.
    bool receiveURL(const std::string& url, const std::string& sourceApplication);
    // Runs a background fetch when the fetch interval allows one; false when not delivered.
    bool performBackgroundFetch(std::function<void(BackgroundFetchResult)> completion = nullptr);
    ApplicationState applicationState() const { return state_; }

    // Visible windows, lowest level first (same level: in the order they were shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    // What the screen shows: every visible window drawn where it stands, by window level
    // (alerts above the application's window), over black.
    std::shared_ptr<Image> renderScreen(double scale = 1);

    unsigned supportedInterfaceOrientations(Window* window);
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    bool statusBarHidden = false;
    int statusBarStyle = 0;
    bool networkActivityIndicatorVisible = false;
    bool idleTimerDisabled = false;
    long applicationIconBadgeNumber = 0;

    // Opening URLs goes to the handler the host installs. Without one, a "tel:" address shows
    // the phone's call prompt (true) and counts as opened once 呼叫 is tapped; nothing else opens.
    void setURLHandler(std::function<bool(const std::string&)> handler) { urlHandler_ = std::move(handler); }
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // Ends the application with the status, as every quit does. Inside run() the main loop
    // stops (the work in hand is not finished) and run() returns the status to the process
    // entry, which ends as after the window's close. Otherwise the application terminates and
    // the process ends once the background work running has finished (or a bound has passed),
    // without the exit handlers. The handler the host installs runs instead when there is one
    // (tests observe the end through it).
    void exit(int status);
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }
    // Told the moment a quit begins (the window's close, stop(), exit()), on the thread that
    // asks for it, before the window goes and before terminate(): what the end must say at
    // once, as that the program is ending, is said there. Told again by each later quit.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }

    // Background tasks may be begun and ended from any thread.
    BackgroundTaskId beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler);
    BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) {
        return beginBackgroundTask("", std::move(expirationHandler));
    }
    void endBackgroundTask(BackgroundTaskId id);
    size_t backgroundTaskCount() const {
        std::lock_guard lock(backgroundMutex_);
        return backgroundTasks_.size();
    }
    // Calls every expiration handler (the system's time ran out).
    void expireBackgroundTasks();
    double backgroundTimeRemaining() const { return 180; }

    void setMinimumBackgroundFetchInterval(double seconds) { fetchInterval_ = seconds; }
    double minimumBackgroundFetchInterval() const { return fetchInterval_; }

    // Used by windows.
    void windowShown(const std::shared_ptr<Window>& window);
    void windowHidden(const std::shared_ptr<Window>& window);
    void setKeyWindow(const std::shared_ptr<Window>& window);

    // Returns the application to its state at start (tests).
    void reset();

private:
    Application() = default;
    void post(const char* name);
    bool offerCall(const std::string& url);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    std::function<bool(const std::string&)> urlHandler_;
    std::vector<std::string> openedURLs_;
    std::shared_ptr<Window> callPrompt_;
    std::function<void(int)> exitHandler_;
    std::function<void()> quitHandler_;
    bool running_ = false;           // inside run()
    std::optional<int> exitStatus_;  // given by exit() inside run()
    mutable std::mutex backgroundMutex_;
    std::map<BackgroundTaskId, std::function<void()>> backgroundTasks_;
    BackgroundTaskId nextTask_ = 1;
    double fetchInterval_ = fetchIntervalNever;
};

}  // namespace platform
