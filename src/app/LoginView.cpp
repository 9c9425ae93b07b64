/*
 * Takes the operator from the log-in form to the main screen. An attempt starts on its own thread,
 * which may store the password, and returns to the main queue; there it searches for readers and
 * lets the operator choose one, or goes straight on with the reader already chosen. Opening the
 * reader, reading its information and logging in to the member system follow, each started by the
 * success of the one before. Callbacks carry a weak pointer, so a screen that has gone drops them.
 * The steps share the running flag, the hold on the reader and the chosen device in GlobleData,
 * which the endings must leave consistent.
 */
#include "app/LoginView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/FirmwareUpdate.h"
#include "app/LoginAnswer.h"
#include "app/MainView.h"
#include "app/PartnerCallInAnswer.h"
#include "app/ScreenSwitch.h"
#include "app/UpdateCheck.h"
#include "app/UpdateServerConfig.h"
#include "core/GlobleData.h"
#include "core/KLEnvUtil.h"
#include "core/MemberShipQuota.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "reader/command/DeviceManager.h"
#include "trade/engine/ReaderRoad.h"
#include "ui/widgets/CheckBoxView.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/QueuedAlertView.h"
#include "ui/widgets/StyledButton.h"

namespace pos {

namespace {

constexpr const char* kTextNoUserName = "请输入用户名!";
constexpr const char* kTextNoPassword = "请输入密码!";
constexpr const char* kTextNoReader = "未搜索到终端";
constexpr const char* kTextSearchFailed = "搜索终端失败";
constexpr const char* kTextConnectFailed = "连接设备失败";
constexpr const char* kTextInfoFailed = "获取终端信息失败";
constexpr const char* kTextMemberFailed = "登录会员系统失败";
constexpr const char* kTextNoReaderChosen = "未选择终端";
constexpr const char* kTextAppWithdrawn = "应用已升级,程序将会跳转到APP商店进行升级。";
constexpr const char* kTextAppUpdating = "应用需要升级";
constexpr const char* kTextFirmwareUpdating = "终端固件需要升级";

constexpr double kChooserHeight = 272;
constexpr double kChooserRowHeight = 60;
constexpr const char* kAudioJackName = "AUDIOJACK";

// A paused timer waits for a date no run will reach.
platform::TimePoint distantFuture() { return platform::Clock::now() + platform::seconds(1e9); }

std::shared_ptr<platform::ImageView> picture(const std::string& name, const platform::Rect& frame) {
    auto view = std::make_shared<platform::ImageView>(platform::Image::named(name));
    view->setFrame(frame);
    return view;
}

std::shared_ptr<platform::View> alertContent(double height) {
    const double top = KLEnvUtil::systemVersion() >= 7.0f ? 20 : 0;
    return std::make_shared<platform::View>(platform::Rect(0, top, 320, height));
}

// The alert's title strip grows to the whole question, which would otherwise be cut after its
// first lines.
std::shared_ptr<QueuedAlertView> questionAlert(const std::string& question, double contentHeight) {
    auto alert = QueuedAlertView::initWithTitle(question, alertContent(contentHeight), "");
    // A short question keeps the alert's own limit, since the larger height wins. The text height
    // is rounded up, so 57.3 gives 58 and the last line is not clipped by a fraction.
    alert->topScrollViewMaxHeight =
        std::max(alert->topScrollViewMaxHeight, std::ceil(alert->heightWithText(question, alert->titleFont())));
    return alert;
}

}  // namespace

LoginView::LoginView() : credentials_(RememberedCredentials::standard()) {}

// The notification center, the main run loop and the chooser can each outlive this screen, so the
// observers, the timers and the chooser's pointers back to it are taken away here. The join comes
// last and waits for an attempt that is still storing the password.
LoginView::~LoginView() {
    for (auto token : keyboardObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    dropPopupList();
    if (searchTimer_ && searchTimer_->isValid()) searchTimer_->invalidate();
    if (hideTimer_ && hideTimer_->isValid()) hideTimer_->invalidate();
    // The attempt's thread never holds the screen, so it is never the one letting it go.
    if (loginThread_ && loginThread_->joinable()) loginThread_->join();
}

std::shared_ptr<LoginView> LoginView::self() { return std::static_pointer_cast<LoginView>(shared()); }

// On the main thread the work runs before this returns, so a caller can hide the panel and show an
// alert in the next statement, in that order. From another thread it is queued and dropped if the
// screen has gone by then.
void LoginView::onMain(std::function<void(LoginView&)> work) {
    if (platform::RunLoop::isMainThread()) {
        work(*this);
        return;
    }
    onMainQueue(self(), std::move(work));
}

// Queues the work even when called on the main thread, and needs no living screen, only a weak
// pointer. The pointer is locked inside the block, so the strong reference exists on the main
// queue and not on the caller's thread. gone_ is tested at that moment too, because a closed
// screen may still be alive as an object.
void LoginView::onMainQueue(std::weak_ptr<LoginView> weak, std::function<void(LoginView&)> work) {
    platform::DispatchQueue::main()->async([weak = std::move(weak), work = std::move(work)] {
        auto screen = weak.lock();
        if (screen && !screen->gone_) work(*screen);
    });
}

void LoginView::viewDidLoad() { initView(); }

void LoginView::initView() {
    setTitle("登录");
    view()->setBackgroundColor(platform::Color::whiteColor());
    // The order matters: prefill writes into the fields and the check box that buildForm creates,
    // and the panel joins the root after the form so that it lies over it.
    buildForm();
    buildMessagePanel();
    prefill();
    std::weak_ptr<LoginView> weak = self();
    // One repeating timer serves each search of this screen. It is created paused, startSearch
    // sets its fire date to the present, and hideMessage pauses it again; it is invalidated only
    // when the screen is done with it.
    searchTimer_ = platform::Timer::create(platform::seconds(kSearchTickSeconds), true, [weak](platform::Timer&) {
        if (auto screen = weak.lock()) screen->searchTick();
    });
    searchTimer_->setFireDate(distantFuture());
    platform::RunLoop::main()->addTimer(searchTimer_);
}

void LoginView::buildForm() {
    auto root = view();
    const double width = root->bounds().width();
    root->addSubview(picture("login_bg.png", root->bounds()));
    root->addSubview(picture("login_logo.png", {(width - 160) / 2, 80, 160, 80}));

    auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 200, width, 300));
    scroll->showsVerticalScrollIndicator = false;
    scroll->showsHorizontalScrollIndicator = false;
    root->addSubview(scroll);

    // Builds one input row and stores the new text field through the reference, so the caller's
    // member is set on return. At a width of 320 the row is 280 wide; the icon takes 10 to 30 and
    // the field 40 to 270, which leaves 10 at the right edge. The row picture must accept touches
    // because the field lies inside it.
    auto makeRow = [&](int tag, double y, const std::string& icon, std::shared_ptr<FocusColorTextField>& field,
                       int fieldTag, const std::string& placeholder) {
        auto row = picture("login_input_bg.png", {20, y, width - 40, 44});
        row->setTag(tag);
        row->setUserInteractionEnabled(true);
        row->addSubview(picture(icon, {10, 12, 20, 20}));
        field = std::make_shared<FocusColorTextField>(platform::Rect(40, 0, width - 90, 44));
        field->setTag(fieldTag);
        field->placeholder = placeholder;
        field->font = platform::Font::systemFont(14);
        field->returnKeyType = platform::ReturnKeyType::Next;
        field->clearButtonMode = platform::TextFieldViewMode::WhileEditing;
        field->delegate = this;
        row->addSubview(field);
        scroll->addSubview(row);
    };
    makeRow(1000, 0, "login_icon_name.png", loginName_, 1, "账号");
    makeRow(2000, 54, "login_icon_pass.png", loginPass_, 2, "密码");
    loginPass_->secureTextEntry = true;

    auto button = std::make_shared<StyledButton>(platform::Rect(20, 118, width - 40, 44));
    button->setTag(kLoginButtonTag);
    button->setBackgroundImage(platform::Image::named("login_btn.png"));
    button->setTitle("登录");
    std::weak_ptr<LoginView> weak = self();
    button->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto screen = weak.lock()) screen->loginBtnPressed();
        },
        platform::TouchUpInside);
    scroll->addSubview(button);

    rememberPW_ = std::make_shared<CheckBoxView>(platform::Rect(20, 172, 120, CheckBoxView::kHeight), 2, false);
    rememberPW_->setText("记住密码");
    rememberPW_->stateChangedBlock = [weak](CheckBoxView& box) {
        if (auto screen = weak.lock()) screen->rememberChanged(box.checked());
    };
    scroll->addSubview(rememberPW_);

    auto help = std::make_shared<platform::Label>(platform::Rect(width - 110, 172, 90, CheckBoxView::kHeight));
    help->setText("需要帮助?");
    help->setUserInteractionEnabled(true);
    help->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->onClickUILable();
    }));
    scroll->addSubview(help);

    auto check = std::make_shared<platform::Button>(platform::Rect((width - 120) / 2, 230, 120, 30));
    check->setTitle("检查新版本");
    check->setTitleColor(platform::Color::blackColor());
    check->setTitleColor(platform::Color::grayColor(), platform::StateHighlighted);
    check->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto screen = weak.lock()) screen->CheckVersion();
        },
        platform::TouchUpInside);
    scroll->addSubview(check);
}

// The panel has the full bounds of the root, so it covers the form while a step runs. It is built
// once and hidden; afterwards only its text, visibility and place in the stack change. The card is
// centred: with a height of 480 it reaches from 180 to 300.
void LoginView::buildMessagePanel() {
    auto root = view();
    const auto bounds = root->bounds();
    messageView_ = std::make_shared<platform::View>(bounds);
    messageView_->setBackgroundColor(platform::Color::white(245 / 255.0));
    auto card =
        std::make_shared<platform::View>(platform::Rect(15, bounds.height() / 2 - 60, bounds.width() - 30, 120));
    card->setBackgroundColor(platform::Color::whiteColor());
    card->layer()->cornerRadius = 6;
    card->layer()->borderWidth = 1;
    card->layer()->borderColor = platform::Color::white(234 / 255.0);
    card->addSubview(picture("connect_icon_waiting.png", {(card->bounds().width() - 40) / 2, 16, 40, 40}));
    messageLabel_ = std::make_shared<platform::Label>(platform::Rect(0, 70, card->bounds().width(), 30));
    messageLabel_->setFont(platform::Font::named("Arial", 18));
    messageLabel_->setTextAlignment(platform::TextAlignment::Center);
    messageLabel_->setTextColor(platform::Color::white(0.2));
    card->addSubview(messageLabel_);
    messageView_->addSubview(card);
    messageView_->setHidden(true);
    root->addSubview(messageView_);
}

// The migration comes first, so that the reads below see the store as it leaves it. The user name
// is filled in whether or not the password is remembered; without remembering, or without a stored
// password, the password field is emptied.
void LoginView::prefill() {
    (void)credentials_.migratePlainPassword();
    const bool remembering = credentials_.remembering();
    if (auto name = credentials_.userName(); name && !name->empty()) loginName_->setText(*name);
    auto password = remembering ? credentials_.password() : std::nullopt;
    loginPass_->setText(password.value_or(""));
    rememberPW_->setChecked(remembering);
}

// Ticking the box stores what the form holds at that moment, and doLogin stores again at the next
// attempt, so later edits are picked up there. Unticking forgets at once, without waiting for a
// log-in.
void LoginView::rememberChanged(bool checked) {
    if (!checked) {
        credentials_.forget();
        return;
    }
    (void)credentials_.remember(loginName_->text(), loginPass_->text());
}

void LoginView::viewWillAppear(bool) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<LoginView> weak = self();
    auto observe = [&](const char* name, bool shown) {
        // Observers are added at each appearance and removed at each disappearance. The two must
        // stay paired, or every return to this screen would add another set.
        keyboardObservers_.push_back(center.addObserver(name, platform::DispatchQueue::main(), [weak, shown](auto&) {
            if (auto screen = weak.lock()) screen->keyboardShown_ = shown;
        }));
    };
    observe(platform::Keyboard::willShowNotification, true);
    observe(platform::Keyboard::willHideNotification, false);
    // Shown again while its attempt runs (back from the help screen), it starts no second one.
    if (GlobleData::sharedInstance()->callinParameter() && credentials_.complete() && !attemptRunning_) {
        // A waiting partner's call with complete stored credentials starts the log-in without a
        // tap. It takes the button's path, so it uses the texts now in the fields, not the stored
        // ones.
        loginBtnPressed();
    }
}

// Only the panel and the keyboard observers go here. The running flag and the hold on the reader
// stay, so an attempt continues behind a help screen pushed over this one; leaveWithScreen is what
// ends it. The token list is cleared so that the destructor does not remove the same tokens again.
void LoginView::viewWillDisappear(bool) {
    hideMessage();
    for (auto token : keyboardObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    keyboardObservers_.clear();
}

// Checks the form, publishes the credentials and starts the attempt's thread. An empty name is
// reported before an empty password, and both return before any state changes, so the running flag
// and the shared data stay as they were.
void LoginView::loginBtnPressed() {
    endEditing();
    const std::string name = loginName_->text();
    const std::string password = loginPass_->text();
    if (name.empty()) return askFor(kTextNoUserName);
    if (password.empty()) return askFor(kTextNoPassword);
    // The name is kept before the outcome is known and whatever the check box says. The password
    // goes to the store only in doLogin, and only while remembering is on.
    credentials_.setUserName(name);
    auto global = GlobleData::sharedInstance();
    global->setLogin_username(name);
    global->setLogin_password(password);
    attemptRunning_ = true;
    std::weak_ptr<LoginView> weak = self();
    endAttemptWithScreen();
    // A thread that has finished its work stays joinable until it is joined, so the earlier one is
    // joined before its pointer is replaced. The main thread waits here at most for the rest of
    // that attempt's work on its thread; the reader and network steps are started from the main
    // queue.
    if (loginThread_ && loginThread_->joinable()) loginThread_->join();
    // The attempt counts as running work from here on: the program's end waits for it (the
    // remembered password it may be writing) rather than tear the libraries down under it.
    platform::ProcessExit::admit();
    // Name, password and credentials are copied into the thread, so typing in the form while it
    // runs does not change what gets stored.
    loginThread_ = std::make_unique<platform::Thread>("login", [weak, credentials = credentials_, name, password] {
        std::function<void()> attempt = [&] { doLogin(weak, credentials, name, password); };
        platform::ProcessExit::runWork(attempt, true);
    });
}

// On the attempt's thread: the slow sealing of the password stays off the main thread; every
// change of the screen, its timer and the global state is made on the main queue.
void LoginView::doLogin(std::weak_ptr<LoginView> weak, RememberedCredentials credentials, const std::string& name,
                        const std::string& password) {
    if (credentials.remembering()) (void)credentials.remember(name, password);
    onMainQueue(std::move(weak), [](LoginView& screen) {
        // A device kept from an earlier attempt skips the search and the chooser. Which failures
        // keep it is therefore a choice: a busy reader or a format error leaves it set, while a
        // failed connection, a failed information read or a wrong password clears it, and the next
        // attempt searches again.
        if (GlobleData::sharedInstance()->deviceInfo()) {
            screen.continueLogin();
        } else {
            screen.startSearch();
        }
    });
}

// The panel appears through the timer: with the present as its fire date it starts ticking, and
// searchTick writes the text until searchEnded hides the panel. No hold on the reader is taken for
// the search; that waits for continueLogin.
void LoginView::startSearch() {
    searchTimer_->setFireDate(platform::Clock::now());
    std::weak_ptr<LoginView> weak = self();
    DeviceManager::sharedInstance()->getDeviceList(
        [weak](const std::string& status, const std::optional<std::string>&) {
            onMainQueue(weak, [status](LoginView& s) { s.searchEnded(status); });
        });
}

void LoginView::searchEnded(const std::string& status) {
    // The timer has to be paused before an alert or the chooser appears, as the next tick would
    // bring the panel back to the front. hideMessage does both at once.
    hideMessage();
    attemptRunning_ = false;  // the chooser waits on the operator, who may put it away
    // A status of "1" says only that the search ran. It may still have found no reader, so the
    // empty list is a separate failure with its own text.
    if (status != "1") return loginFailed(kTextSearchFailed);
    if (GlobleData::sharedInstance()->deviceList().empty()) return loginFailed(kTextNoReader);
    showPopupList();
}

// The attempt holds the reader from here: a partner's call or any other road finds it held
// until the sign-in, or the firmware load, it leads to has ended.
void LoginView::continueLogin() {
    // The chooser's selection calls this directly, without the test onMainQueue makes, so a closed
    // screen has to be caught here.
    if (gone_) return;
    // The hold is sought in three places in turn: one this screen already has, one handed over
    // from a partner's call, and then a new one. Only when all three yield nothing does the
    // attempt end with the busy text.
    if (!attemptHold_) attemptHold_ = AppDelegate::handOverCallHold();
    if (!attemptHold_) attemptHold_ = ReaderHold::take();
    if (!attemptHold_) return loginFailed(ReaderRoad::kBusyText);
    showMessage("连接终端");
    std::weak_ptr<LoginView> weak = self();
    DeviceManager::sharedInstance()->openDevice(
        [weak](const std::string& status, const std::optional<std::string>& text) {
            onMainQueue(weak, [status, text](LoginView& s) {
                if (status == "1") return s.readDeviceInfo();
                // Clearing the device before the failure is reported sends the next attempt to the
                // search instead of back to the reader that did not open. The callback's own text
                // is shown if there is one, otherwise the general one.
                GlobleData::sharedInstance()->setDeviceInfo(std::nullopt);
                s.loginFailed(text.value_or(kTextConnectFailed));
            });
        });
}

// Runs only after the reader has opened, on the same hold. Unlike the opening step it ignores the
// text the callback brings and reports its own fixed one.
void LoginView::readDeviceInfo() {
    showMessage("获取终端信息");
    std::weak_ptr<LoginView> weak = self();
    DeviceManager::sharedInstance()->readDeviceInfo(
        [weak](const std::string& status, const std::optional<std::string>&) {
            onMainQueue(weak, [status](LoginView& s) {
                if (status == "1") return s.loginMemberSystem();
                GlobleData::sharedInstance()->setDeviceInfo(std::nullopt);
                s.loginFailed(kTextInfoFailed);
            });
        });
}

void LoginView::loginMemberSystem() {
    showMessage("登录会员系统");
    std::weak_ptr<LoginView> weak = self();
    MemberSystemManager::sharedInstance()->login(
        [weak](const std::string& status, const std::optional<platform::Json>& reply) {
            onMainQueue(weak, [status, reply](LoginView& s) {
                // Status and body must both fit: a "1" with no reply, or with a reply that is an
                // array, counts as failed. handleLogin can therefore look up keys without testing
                // the type first.
                if (status == "1" && reply && reply->is_object()) return s.handleLogin(*reply);
                GlobleData::sharedInstance()->setDeviceInfo(std::nullopt);
                s.loginFailed(kTextMemberFailed);
            });
        });
}

void LoginView::handleLogin(const platform::Json& reply) {
    attemptRunning_ = false;  // what follows is an end or a question to the operator
    const auto answer = LoginAnswer::read(reply);
    // The quota is stored before the code is looked at, so a refused log-in replaces it as well,
    // with an absent quota if the reply brought none.
    GlobleData::sharedInstance()->setMemeberShipQuota(MemberShipQuota(answer.quota));
    AppLog::log().log("member system log-in answered %s", platform::Logger::excerpt(answer.code).c_str());

    using Next = LoginAnswer::Next;
    switch (answer.next()) {
        case Next::Accepted: return loginSuccessed();
        case Next::JsonFormat: return loginFailed("json格式错误!");
        case Next::NoApplication: return loginFailed("不存在该应用!");
        case Next::CheckFormat: return loginFailed("校验格式错!");
        case Next::WrongPassword: return HandleLoginPswErr();
        case Next::NoUser: return HandleLoginUserErr();
        case Next::AppUpdated: return HandleLoginAppVersionUpgrade();
        case Next::AppWithdrawn: return HandleLoginAppVersionDie();
        case Next::FirmwareUpdated: return HandleLoginR85VersionUpgrade(answer.url);
        case Next::FirmwareWithdrawn: return HandleLoginR85VersionDie(answer.url);
        case Next::Refused: break;
    }
    // A reply nobody acts on would leave the panel over a blocked form: the attempt ends here.
    loginFailed(kTextMemberFailed);
}

// A wrong password also drops the chosen reader, and so does an unknown user below. The next press
// of the button then goes through the search and the chooser again.
void LoginView::HandleLoginPswErr() {
    loginFailed("密码错误!");
    GlobleData::sharedInstance()->setDeviceInfo(std::nullopt);
}

void LoginView::HandleLoginUserErr() {
    loginFailed("用户名错误!");
    GlobleData::sharedInstance()->setDeviceInfo(std::nullopt);
}

// This update is optional, so the hold on the reader and a partner's call are left alone while the
// question is open. Cancelling carries both on to the main screen through loginSuccessed;
// confirming frees the reader and answers the call, since the log-in goes no further.
void LoginView::HandleLoginAppVersionUpgrade() {
    auto alert = questionAlert("应用已升级,确定是否升级应用？", 60);
    std::weak_ptr<LoginView> weak = self();
    alert->addButtonWithTitle("取消", 1, [weak](QueuedAlertView& a, QueuedAlertButtonItem&) {
        a.dismiss();
        if (auto screen = weak.lock()) {
            screen->hideMessage();
            screen->loginSuccessed();
        }
    });
    alert->addButtonWithTitle("确定", 1, [weak](QueuedAlertView& a, QueuedAlertButtonItem&) {
        a.dismiss();
        if (auto screen = weak.lock()) {
            screen->attemptHold_.reset();
            screen->endPendingCall(kTextAppUpdating);
        }
        // Stands outside the test of the screen: the store opens even if the log-in screen has
        // gone while the question was showing.
        platform::Application::shared().openURL(kAppStoreURL);
    });
    alert->show();
}

// Here there is no way on to the main screen, as the alert's single button leads to the store. The
// reader and the partner's call are therefore released before the alert is shown instead of
// waiting for the tap.
void LoginView::HandleLoginAppVersionDie() {
    attemptHold_.reset();
    endPendingCall(kTextAppWithdrawn);
    auto alert = questionAlert(kTextAppWithdrawn, 30);
    alert->addButtonWithTitle("确定", 1, [](QueuedAlertView& a, QueuedAlertButtonItem&) {
        a.dismiss();
        platform::Application::shared().openURL(kAppStoreURL);
    });
    alert->show();
}

// Cancelling logs in with the present firmware. Confirming joins the path of the compulsory update
// with the same link, and the attempt's hold is still in place for it to take over.
void LoginView::HandleLoginR85VersionUpgrade(const std::string& url) {
    auto alert = questionAlert("终端固件已升级,确定是否升级终端固件？执行更新操作时，确保设备端电量充足", 60);
    std::weak_ptr<LoginView> weak = self();
    alert->addButtonWithTitle("取消", 1, [weak](QueuedAlertView& a, QueuedAlertButtonItem&) {
        a.dismiss();
        if (auto screen = weak.lock()) {
            screen->hideMessage();
            screen->loginSuccessed();
        }
    });
    alert->addButtonWithTitle("确定", 1, [weak, url](QueuedAlertView& a, QueuedAlertButtonItem&) {
        if (auto screen = weak.lock()) screen->HandleLoginR85VersionDie(url);
        a.dismiss();
    });
    alert->show();
}

void LoginView::CheckVersion() {
    // The checker is made at the first tap and reused, which is how a second tap can be recognised
    // while the first check is running. It needs no reader and does not touch the state of a
    // log-in attempt.
    if (!updateCheck_) updateCheck_ = std::make_unique<UpdateCheck>(UpdateServerConfig::current());
    if (!updateCheck_->checkApp()) AppLog::log().log("an update check is still running");
}

bool LoginView::isCheckingVersion() const { return updateCheck_ && updateCheck_->isFetching(); }

// The attempt ends with the update, which goes on on the attempt's hold on the reader: the
// operator logs in again afterwards, with the same reader.
void LoginView::HandleLoginR85VersionDie(const std::string& url) {
    endPendingCall(kTextFirmwareUpdating);
    // A second request during a running load returns before the hold is touched, and
    // firmwareUpdate_ is not replaced under the load.
    if (firmwareUpdate_ && firmwareUpdate_->isRunning()) return;
    // The exchange leaves attemptHold_ empty. Moving from the optional alone would leave it
    // engaged with a moved-from hold, and the later tests for a hold would find one.
    auto hold = std::exchange(attemptHold_, std::nullopt);
    if (!hold) hold = ReaderHold::take();
    if (!hold) return askFor(ReaderRoad::kBusyText);
    std::weak_ptr<LoginView> weak = self();
    FirmwareUpdate::Panel panel{[weak](const std::string& text) {
                                    if (auto screen = weak.lock()) screen->showMessage(text);
                                },
                                [weak] {
                                    if (auto screen = weak.lock()) screen->hideMessageDelay();
                                }};
    firmwareUpdate_ = std::make_shared<FirmwareUpdate>(UpdateServerConfig::current(), std::move(panel));
    // From here the update owns the hold, so a later reset of attemptHold_, at a failed log-in or
    // when the screen leaves, does not release the reader the load is using.
    firmwareUpdate_->start(url, std::move(*hold));
}

// Ends the attempt by replacing this screen with the main screen. Unlike loginFailed it does not
// answer a waiting partner's call, which stays in the shared data.
void LoginView::loginSuccessed() {
    attemptRunning_ = false;
    hideMessage();
    auto* navigation = navigationController();
    if (!navigation) {
        // Without a navigation controller there is no main screen to pass the hold to, so it is
        // released instead of blocking the reader.
        attemptHold_.reset();
        return;
    }
    std::weak_ptr<LoginView> weak = self();
    auto hold = std::exchange(attemptHold_, std::nullopt);
    // The hold moves into the main screen without being released in between, so nobody else can
    // take the reader during the change. If the attempt has none, the main screen is built without
    // it.
    auto main = hold ? std::make_shared<MainView>(std::move(*hold)) : std::make_shared<MainView>();
    // The chooser and the timer are cleared in the callback given to the switch. Since the timer
    // pointer is emptied there, hideMessage has to test it before use.
    ScreenSwitch::replaceStack(*navigation, main, "fromRight", [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->dropPopupList();
        if (screen->searchTimer_ && screen->searchTimer_->isValid()) screen->searchTimer_->invalidate();
        screen->searchTimer_.reset();
    });
}

// The attempt, its search and its chooser belong to this screen: when the screen goes (a
// partner's call starts the app again at a new log-in), they end with it, and the reader the
// attempt held is free for the screen that replaces it.
void LoginView::endAttemptWithScreen() {
    std::weak_ptr<LoginView> weak = self();
    // The address of the member is passed because the attempt usually has no hold yet: this is
    // called before the thread starts, and continueLogin takes the hold later.
    closeWithScreen(&attemptHold_, [weak] {
        if (auto screen = weak.lock()) screen->leaveWithScreen();
    });
}

void LoginView::leaveWithScreen() {
    // Set first, so that steps still queued or answers still to come from the reader or the member
    // system are dropped by onMainQueue, even while the screen object lives on.
    gone_ = true;
    attemptRunning_ = false;
    dropPopupList();
    if (searchTimer_ && searchTimer_->isValid()) searchTimer_->invalidate();
    attemptHold_.reset();
    // Hidden directly, because hideMessage would also set a new fire date on the timer just
    // invalidated.
    messageView_->setHidden(true);
}

// The common end of a failed attempt. The hold is released before the partner is answered, so the
// reader is already free when the next call can arrive. The chosen device is not touched here;
// callers that want a new search clear it themselves.
void LoginView::loginFailed(const std::string& text) {
    attemptRunning_ = false;
    attemptHold_.reset();
    endPendingCall(text);
    askFor(text);
}

// A field left empty starts no attempt: a partner's call waiting for the operator's log-in
// goes on waiting, until the application delegate answers it at the end of its wait for a person.
void LoginView::askFor(const std::string& text) {
    // The panel goes first, so the form is usable again once the alert is closed. Called on its
    // own, this changes neither the running flag nor the hold.
    hideMessage();
    ModalAlertView::showAlertWithTitle(text);
}

// A partner's call that waits for this log-in cannot run once the log-in has ended without the
// main screen: the partner hears why at once and the app is free for the next call. The
// operator's next log-in is the operator's own, and starts no trade.
void LoginView::endPendingCall(const std::string& reason) {
    if (!GlobleData::sharedInstance()->callinParameter()) return;
    AppLog::log().log("the partner's call cannot run: %s", platform::Logger::excerpt(reason).c_str());
    (void)PartnerCallInAnswer::cannotRun(reason);
}

void LoginView::showMessage(const std::string& text) {
    onMain([text](LoginView& screen) {
        screen.messageView_->setHidden(false);
        screen.view()->bringSubviewToFront(screen.messageView_.get());
        screen.messageLabel_->setText(text);
    });
}

// Pausing the search timer belongs to hiding: left running, its next tick would call showMessage
// and bring the panel back.
void LoginView::hideMessage() {
    onMain([](LoginView& screen) {
        if (screen.searchTimer_) screen.searchTimer_->setFireDate(distantFuture());
        screen.messageView_->setHidden(true);
    });
}

void LoginView::hideMessageDelay() {
    onMain([](LoginView& screen) {
        // A delay already running is replaced, so the time counts from the latest call and the
        // earlier timer cannot hide the panel too soon.
        if (screen.hideTimer_ && screen.hideTimer_->isValid()) screen.hideTimer_->invalidate();
        std::weak_ptr<LoginView> weak = screen.self();
        screen.hideTimer_ = platform::Timer::scheduled(
            platform::seconds(kHideMessageDelaySeconds), false,
            [weak](platform::Timer&) {
                if (auto later = weak.lock()) later->hideMessage();
            },
            platform::RunLoop::main());
    });
}

// The panel and its label exist only after initView, so a question asked earlier gets "not shown"
// here and an empty text below.
bool LoginView::isMessageShown() const { return messageView_ && !messageView_->isHidden(); }

std::string LoginView::messageText() const { return messageLabel_ ? messageLabel_->text() : std::string(); }

void LoginView::searchTick() {
    ++sTime_;
    // The dots cycle with the counter: 1 gives two, 2 gives three, 3 gives one, and 4 gives two
    // again.
    spotStr_ = "搜索终端" + std::string(sTime_ % 3 + 1, '.');
    showMessage(spotStr_);
}

void LoginView::showPopupList() {
    // An earlier chooser is taken down first, because overwriting the pointer would leave its
    // overlay in the window.
    dropPopupList();
    auto root = view();
    const auto bounds = root->bounds();
    const double lift = KLEnvUtil::systemVersion() >= 7.0f ? 20 : 0;
    // Centred, then moved down by the lift: a height of 480 gives (480 - 272) / 2 = 104, and 124
    // from system version 7.0 on.
    poplistview_ = PopoverListView::initWithFrame(
        {10, (bounds.height() - kChooserHeight) / 2 + lift, bounds.width() - 20, kChooserHeight});
    poplistview_->setTitle("请选择设备");
    poplistview_->datasource = this;
    poplistview_->delegate = this;
    poplistview_->listView()->scrollEnabled = true;
    poplistview_->show();
    // The reload comes after the datasource is set, because the rows are asked from this screen.
    poplistview_->listView()->reloadData();
}

// A chooser still on screen leaves it with its overlay: dropped alone it would stay in the
// window, taking every tap.
void LoginView::dropPopupList() {
    if (!poplistview_) return;
    poplistview_->dismiss();
    poplistview_->datasource = nullptr;
    poplistview_->delegate = nullptr;
    poplistview_.reset();
}

// The help screen comes from the "Other" storyboard; until it is registered the label does nothing.
void LoginView::onClickUILable() {
    auto storyboard = platform::Storyboard::named("Other");
    auto help = storyboard ? storyboard->instantiateViewController("HelpTableViewController") : nullptr;
    if (help && navigationController()) navigationController()->pushViewController(help, true);
}

// Giving up the keyboard leads to textFieldDidEndEditing, which clears activeField_ and removes
// the tap recognizer, so neither is done here.
void LoginView::endEditing() {
    if (activeField_) activeField_->resignFirstResponder();
}

int LoginView::popoverListViewNumberOfRowsInSection(PopoverListView&, int) {
    return static_cast<int>(GlobleData::sharedInstance()->deviceList().size());
}

std::shared_ptr<platform::TableViewCell> LoginView::popoverListViewCellForIndexPath(PopoverListView& listView,
                                                                                    platform::IndexPath indexPath) {
    auto cell = listView.listView()->dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Subtitle, "Cell");
    cell->accessoryType = platform::TableViewCellAccessoryType::DisclosureIndicator;
    const auto devices = GlobleData::sharedInstance()->deviceList();
    // The shared list may have changed since the rows were counted. A row beyond its end gets a
    // cell without a device instead of reading past the list.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= devices.size()) return cell;
    const auto& device = devices[indexPath.row];
    if (device.getDevChannel() == RDeviceInfo::kChannelAudioJack) {
        cell->textLabel()->setText(kAudioJackName);
        cell->detailTextLabel()->setText(kAudioJackName);
    } else {
        cell->textLabel()->setText(device.getName().value_or(""));
    }
    return cell;
}

std::optional<double> LoginView::popoverListViewHeightForRowAtIndexPath(PopoverListView&, platform::IndexPath) {
    return kChooserRowHeight;
}

void LoginView::popoverListViewDidSelectIndexPath(PopoverListView& listView, platform::IndexPath indexPath) {
    listView.listView()->deselectRow(indexPath, true);
    const auto devices = GlobleData::sharedInstance()->deviceList();
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= devices.size()) return;
    // The choice is stored before the attempt goes on, since continueLogin passes no device along.
    // The running flag is raised again because searchEnded lowered it while the chooser was open.
    GlobleData::sharedInstance()->setDeviceInfo(devices[indexPath.row]);
    attemptRunning_ = true;
    continueLogin();
}

// Putting the chooser away ends the attempt without an alert, but a waiting partner's call is
// still told why. The search took no hold, so there is none to release.
void LoginView::popoverListViewCancel(PopoverListView&) {
    attemptRunning_ = false;
    endPendingCall(kTextNoReaderChosen);
}

// A tap outside the fields ends editing. The tap is watched only while a field is being
// edited: left on the view after Return closed the keyboard, it would take the next tap meant
// for "记住密码".
void LoginView::textFieldDidBeginEditing(platform::TextField& field) {
    activeField_ = &field;
    // One recognizer serves both fields; a second one added while the first is in place would be
    // lost to the removal in textFieldDidEndEditing.
    if (cancelGesture_) return;
    std::weak_ptr<LoginView> weak = self();
    cancelGesture_ = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->endEditing();
    });
    view()->addGestureRecognizer(cancelGesture_);
}

void LoginView::textFieldDidEndEditing(platform::TextField& field) {
    // Cleared only if it still names the field that ended, so a field that has begun editing in
    // the meantime is not forgotten.
    if (activeField_ == &field) activeField_ = nullptr;
    if (!cancelGesture_) return;
    view()->removeGestureRecognizer(cancelGesture_.get());
    cancelGesture_.reset();
}

bool LoginView::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

bool LoginView::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                const std::string&) {
    // Only the user name is limited, and the test looks at where the change begins. With exactly
    // kMaxUserNameLength characters in the field, typing at the end is refused, while deleting the
    // last one begins one place earlier and goes through.
    return &field != loginName_.get() || range.location < kMaxUserNameLength;
}

}  // namespace pos
