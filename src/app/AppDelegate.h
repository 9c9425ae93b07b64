#pragma once
// The application delegate: builds the one window with the drawer container at its root and
// a navigation stack on the welcome screen in its centre, points the clients at the peers of
// the settings, reads partners' calls, uploads the offline records in the background, and
// saves the object store and closes the reader's link when the process ends.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "app/PartnerCallIn.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "trade/engine/ReaderHold.h"

namespace platform {
class NavigationController;
class ObjectStoreStack;
class Timer;
class Window;
}  // namespace platform

namespace pos {

class DrawerController;
class OfflineRecordUpload;
class ServedPartnerCalls;

class AppDelegate : public platform::ApplicationDelegate {
public:
    // The background view behind the containers, found by the welcome screen.
    static constexpr int kBackgroundTag = 10000;
    static constexpr const char* kStoreModel = "Morvanta";
    static constexpr const char* kStoreFile = "Morvanta.sqlite";

    explicit AppDelegate(AppSettings settings);
    ~AppDelegate() override;

    const AppSettings& settings() const { return settings_; }
    // The running application's settings; the defaults when its delegate is another.
    static AppSettings currentSettings();

    bool willFinishLaunching(platform::Application&) override { return true; }
    bool didFinishLaunching(platform::Application& application) override;
    // Saves the object store and closes the reader's link, so that the program's end finds
    // none of the link's work still running.
    void willTerminate(platform::Application&) override;
    // A partner's call: a refused call is answered at once through the partner's address; an
    // accepted one becomes the pending call and the app starts again at the log-in screen.
    // Always true.
    bool openURL(platform::Application& application, const std::string& url,
                 const std::string& sourceApplication) override;
    // The offline contactless records go up while the application is in the background.
    void didEnterBackground(platform::Application&) override;
    void performFetch(platform::Application&, std::function<void(platform::BackgroundFetchResult)> completion) override;
    const std::shared_ptr<OfflineRecordUpload>& offlineRecordUpload() const { return offlineRecordUpload_; }

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    std::shared_ptr<platform::Window> mainWindow() const override { return window_; }
    const std::shared_ptr<DrawerController>& mainController() const { return mainController_; }
    // The navigation stack in the centre of the window now; null before launch.
    std::shared_ptr<platform::NavigationController> centreStack() const;
    // The running application's centre stack; null when its delegate is another.
    static std::shared_ptr<platform::NavigationController> currentCentreStack();

    // How long a taken call waits for a person (PartnerCallIn::kOperatorWait unless a test
    // shortens it); it applies to the pending call's next check.
    void setCallWaitBound(platform::Duration bound) { callWaitBound_ = bound; }
    // Why the pending call's trade may no longer start: its time is over, or it was taken longer
    // ago than the wait bound. None while it is fresh or when no call is pending.
    static std::optional<std::string> pendingCallStale();

    // The object store, built on first use ("Morvanta.sqlite" in the documents folder).
    platform::ObjectStoreStack& objectStore();
    // Saves the store when it has changes; a failure is logged and the app goes on.
    void saveContext();
    static std::filesystem::path applicationDocumentsDirectory();
    // The memory of the partner calls taken, opened once per run on first use.
    const std::shared_ptr<ServedPartnerCalls>& servedPartnerCalls();
    // The running application's memory; one on the documents folder when its delegate is another.
    static std::shared_ptr<ServedPartnerCalls> currentServedPartnerCalls();

    // The hold on the reader the pending call took as it was taken, for the call's log-in as it
    // opens the reader; none when the running delegate keeps none.
    [[nodiscard]] static std::optional<ReaderHold> handOverCallHold();
    // The pending call was answered: a hold it still keeps here ends.
    static void callAnswered();

private:
    void applySettings() const;
    // Another partner call waits for its answer, or a road holds the reader.
    bool partnerCallBusy() const;
    // The main screen is the root of the centre stack: a pending call's sign-in or trade runs.
    bool mainScreenInCentre() const;
    // Answers the pending call once it is stale (its time over, or its wait for a person), unless
    // its sign-in or trade has begun by then: they check it before the trade starts.
    void watchCallTime(const CallInParameter& call);
    void callTimeOver(const CallInParameter& call);
    std::optional<std::string> staleness(const CallInParameter& call) const;
    platform::Duration untilStale(const CallInParameter& call) const;
    void restartAtLogin();
    static void answerLater(const std::optional<std::string>& url);
    void answerServedAgain(const CallInParameter& call, const std::string& answerURL);
    // Keeps the call as taken; the refusal's description when it cannot run.
    std::optional<std::string> takeCall(const CallInParameter& call);
    void addBackgroundView() const;

    AppSettings settings_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<DrawerController> mainController_;
    std::unique_ptr<platform::ObjectStoreStack> objectStore_;
    std::shared_ptr<OfflineRecordUpload> offlineRecordUpload_;
    std::shared_ptr<ServedPartnerCalls> servedPartnerCalls_;
    std::shared_ptr<platform::Timer> callTimer_;
    // The call this delegate took last, and when: the wait bound counts from then.
    std::optional<CallInParameter> takenCall_;
    platform::TimePoint takenAt_{};
    platform::Duration callWaitBound_ = PartnerCallIn::kOperatorWait;
    // The pending call's hold on the reader until its log-in takes it over or it is answered.
    std::optional<ReaderHold> callHold_;
};

}  // namespace pos
