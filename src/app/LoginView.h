#pragma once
// The log-in screen: user name and password, the remember box, and one attempt at a time that
// lets the operator choose a reader, opens it, reads its identity and logs in to the member
// system, then hands over to the main screen or answers the member system's reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/RememberedCredentials.h"
#include "platform/foundation/Json.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/PopoverListView.h"

namespace platform {
class GestureRecognizer;
class Label;
class Thread;
class Timer;
}  // namespace platform

namespace pos {

class CheckBoxView;
class FirmwareUpdate;
class FocusColorTextField;
class UpdateCheck;

class LoginView : public platform::ViewController,
                  public platform::TextFieldDelegate,
                  public PopoverListViewDataSource,
                  public PopoverListViewDelegate {
public:
    static constexpr int kLoginButtonTag = 4000;
    static constexpr size_t kMaxUserNameLength = 11;
    static constexpr double kSearchTickSeconds = 1.0;
    // Where "确定" of an app upgrade leads: the app's page in the platform's store.
    static constexpr const char* kAppStoreURL = "appstore://app/morvanta-pos";

    LoginView();
    ~LoginView() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    std::string className() const override { return "LoginView"; }

    // Starts an attempt from the form (the button, or a partner call's automatic log-in).
    void loginBtnPressed();
    // Acts on the member system's log-in reply.
    void handleLogin(const platform::Json& reply);
    // The "检查新版本" button: fetches the update document and offers a newer app.
    void CheckVersion();
    static constexpr double kHideMessageDelaySeconds = 3.0;
    bool isCheckingVersion() const;

    // What the screen shows, for its tests.
    const std::shared_ptr<FocusColorTextField>& loginName() const { return loginName_; }
    const std::shared_ptr<FocusColorTextField>& loginPass() const { return loginPass_; }
    const std::shared_ptr<CheckBoxView>& rememberPW() const { return rememberPW_; }
    bool isMessageShown() const;
    std::string messageText() const;
    const std::shared_ptr<PopoverListView>& poplistview() const { return poplistview_; }

    // Text field answers.
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;

    // Reader chooser answers.
    int popoverListViewNumberOfRowsInSection(PopoverListView& listView, int section) override;
    std::shared_ptr<platform::TableViewCell> popoverListViewCellForIndexPath(PopoverListView& listView,
                                                                             platform::IndexPath indexPath) override;
    std::optional<double> popoverListViewHeightForRowAtIndexPath(PopoverListView&, platform::IndexPath) override;
    void popoverListViewDidSelectIndexPath(PopoverListView& listView, platform::IndexPath indexPath) override;
    // The operator put the chooser away: a partner's call waiting for this log-in cannot run.
    void popoverListViewCancel(PopoverListView& listView) override;

private:
    std::shared_ptr<LoginView> self();
    // Runs the work on the main queue while the screen lives (at once when already there).
    void onMain(std::function<void(LoginView&)> work);
    // From other threads: the screen is only ever held, and so let go, on the main queue.
    static void onMainQueue(std::weak_ptr<LoginView> weak, std::function<void(LoginView&)> work);

    void initView();
    void buildForm();
    void buildMessagePanel();
    void prefill();
    void rememberChanged(bool checked);

    static void doLogin(std::weak_ptr<LoginView> weak, RememberedCredentials credentials, const std::string& name,
                        const std::string& password);
    void startSearch();
    void searchEnded(const std::string& status);
    void continueLogin();
    void readDeviceInfo();
    void loginMemberSystem();

    void HandleLoginPswErr();
    void HandleLoginUserErr();
    void HandleLoginAppVersionUpgrade();
    void HandleLoginAppVersionDie();
    void HandleLoginR85VersionUpgrade(const std::string& url);
    void HandleLoginR85VersionDie(const std::string& url);
    void loginSuccessed();
    void endAttemptWithScreen();
    void leaveWithScreen();
    void loginFailed(const std::string& text);
    void endPendingCall(const std::string& reason);
    void askFor(const std::string& text);
    void showMessage(const std::string& text);
    void hideMessage();
    void hideMessageDelay();
    void searchTick();
    void showPopupList();
    void dropPopupList();
    void endEditing();
    void onClickUILable();

    RememberedCredentials credentials_;
    std::shared_ptr<FocusColorTextField> loginName_;
    std::shared_ptr<FocusColorTextField> loginPass_;
    platform::TextField* activeField_ = nullptr;
    std::shared_ptr<platform::GestureRecognizer> cancelGesture_;
    std::shared_ptr<CheckBoxView> rememberPW_;
    std::shared_ptr<platform::View> messageView_;
    std::shared_ptr<platform::Label> messageLabel_;
    std::shared_ptr<platform::Timer> searchTimer_;
    int sTime_ = 0;
    std::string spotStr_;
    std::shared_ptr<PopoverListView> poplistview_;
    std::unique_ptr<platform::Thread> loginThread_;
    bool keyboardShown_ = false;
    bool attemptRunning_ = false;  // from the button's start to the attempt's end
    std::unique_ptr<UpdateCheck> updateCheck_;
    std::shared_ptr<FirmwareUpdate> firmwareUpdate_;
    // The attempt's hold on the reader, from its opening of the reader: it passes to the main
    // screen's sign-in or to the firmware load the member system asked for, or ends with the
    // attempt.
    std::optional<ReaderHold> attemptHold_;
    bool gone_ = false;  // the screen has been replaced: nothing of its attempt goes on
    std::shared_ptr<platform::Timer> hideTimer_;
    std::vector<unsigned long long> keyboardObservers_;
};

}  // namespace pos
