// test-shards: 2
// The log-in screen in the running app against the embedded reader and member system: the
// field checks, the reader chooser, the steps of an attempt up to the main screen, what the
// member system received, every reply code and every failure ending with its alert, and the
// remembered password kept out of the user defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/RememberedCredentials.h"
#include "app/ScreenSwitch.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/app/SecretStore.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "sim/member/MemberServer.h"
#include "sim/reader/EmulatedReader.h"
#include "ui/widgets/CheckBoxView.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::GlobleData;
using pos::LoginView;
using pos::RememberedCredentials;

namespace {

// The member system accepts this pair: the same name with "654321" is answered with the
// wrong-password alert. The name is exactly eleven characters, the most the name field takes, so
// typing it loses nothing.
constexpr const char* kUser = "13800000001";
constexpr const char* kPassword = "123456";
// The scale and the wait belong together. At 0.1 the wait comes to 600 logical seconds, and
// because it is derived from the scale, changing the scale leaves the real patience at 60 seconds.
constexpr double kLoginViewTimeScale = 0.1;
// Logical seconds: 60 real seconds at the shortened scale.
constexpr double kLoginViewWait = 60 / kLoginViewTimeScale;

// Reads the bytes as they are stored. A file that cannot be opened gives an empty string, so
// callers can join the texts of two files without first asking whether both exist.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The peers are started once and shared by the suite, while the app is launched anew for each
// test. What lives in process-wide singletons therefore outlasts a test, and SetUp has to clear
// it.
class LoginViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Clock::setTimeScale(kLoginViewTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        peers = new pos::EmbeddedPeers();
        std::string error;
        pos::EmbeddedPeers::Choice choice;
        // No check here depends on a payment host's answer: the sign-in that a main screen begins
        // has to end before the screen is dropped, but it need not succeed.
        choice.paymentHost = false;
        ASSERT_TRUE(peers->start(settings, choice, &error)) << error;
        sim::EmulatedReader::Config other;
        // This second reader advertises beside the embedded one and must stay out of the chooser.
        // It is also still on the radio in the "no reader" failure, where the search nevertheless
        // has to report that nothing was found.
        other.name = "X9-EMU-0002";
        otherReader = sim::EmulatedReader::create(other);
        VirtualRadio::shared()->addPeripheral(otherReader);
    }
    static void TearDownTestSuite() {
        // The connection is closed while both ends still exist; the peripherals and the peers go
        // after it.
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        VirtualRadio::shared()->removePeripheral(otherReader->identifier());
        peers->stop();
        delete peers;
        // The timeout mode and the clock scale are set for the whole process, so both are put back
        // for any suite that runs afterwards.
        platform::Timeout::setRealTime(false);
        Clock::setTimeScale(1);
    }

    // The launch comes last because the log-in screen picks up the remembered fields and a waiting
    // partner call as it loads. For the same reason a test that plants such values has to call
    // launch() again afterwards.
    void SetUp() override {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        auto global = GlobleData::sharedInstance();
        global->setDeviceInfo(std::nullopt);
        global->setCallinParameter(std::nullopt);
        RememberedCredentials::standard().forget();
        peers->memberSystem()->clearReceived();
        launch();
    }
    // The sign-in and the alerts are finished while the delegate's screens still stand, since both
    // steps reach them or run on their loop. The application is reset only after that.
    void TearDown() override {
        endMainScreenWork();
        dismissAlerts();
        Application::shared().reset();
    }
    void dismissAlerts() {
        pos::QueuedAlertView::cleanAllPenddingAlert();
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            // Waits until the dismissed alert has left the stack. Without this the loop could find
            // the same alert on top and dismiss it a second time.
            RunLoop::main()->runUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; },
                                      seconds(kLoginViewWait));
        }
    }
    // A main screen signs in with the reader as it loads. That sign-in goes on when the screen
    // is dropped, and would reopen the reader under the next search (a connected reader does
    // not advertise), so it is let end first.
    void endMainScreenWork() {
        std::shared_ptr<pos::MainView> main;
        for (const auto& screen : centre().viewControllers()) {
            if (auto found = std::dynamic_pointer_cast<pos::MainView>(screen)) main = found;
        }
        // A test that stayed on the log-in screen has no main screen and passes through without
        // waiting. An empty checkInTrade() is taken as the end of the sign-in, whatever its
        // outcome.
        if (main) {
            EXPECT_TRUE(waitFor([&] { return !main->checkInTrade(); }));
        }
    }

    // Starts the app over and points delegate and login at the new objects. It may be called again
    // within a test, but a screen or field fetched before that call belongs to the previous
    // launch.
    void launch() {
        Application::shared().reset();
        // Accepts each link without opening anything. The application still lists it among its
        // opened links, which is what the reply-code table counts.
        Application::shared().setURLHandler([](const std::string&) { return true; });
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<LoginView>(top()) != nullptr; }));
        login = std::dynamic_pointer_cast<LoginView>(top());
    }
    // Looked up on each call, because launch() replaces the delegate and its controllers. The cast
    // to a reference throws if the drawer's centre is something other than a navigation
    // controller.
    NavigationController& centre() {
        return dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
    }
    std::shared_ptr<ViewController> top() { return centre().topViewController(); }
    // The count matters as much as the class: the main screen must have replaced the log-in
    // screen, not been pushed over it, so no way back to the form remains.
    bool onMainScreen() { return top()->className() == "MainView" && centre().viewControllers().size() == 1; }
    // Turns the main run loop while it waits, so the app's own work goes on meanwhile. It returns
    // false when the time runs out, and the caller has to check that.
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kLoginViewWait));
    }
    static bool waitForText(const std::string& text) { return UIDriver::waitForText(text, kLoginViewWait); }

    // Sets the texts directly, for tests that are not about typing. The length limit and the
    // keyboard are exercised through UIDriver::type instead.
    void fillIn(const std::string& name, const std::string& password) {
        login->loginName()->setText(name);
        login->loginPass()->setText(password);
    }
    void pressLogin() { ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(LoginView::kLoginButtonTag))); }
    // Presses the alert's button and expects the attempt to have ended with the form usable.
    void expectAlertEndingTheAttempt(const std::string& title) {
        ASSERT_TRUE(waitForText(title)) << title;
        // The progress panel must already be gone while the alert is still up, not just after the
        // button is pressed.
        EXPECT_FALSE(login->isMessageShown()) << title;
        EXPECT_TRUE(UIDriver::pressAlertButton("好"));
        // Waiting for the title to vanish keeps a later wait for the same title from being met by
        // this alert.
        EXPECT_TRUE(waitFor([&] { return !UIDriver::isTextVisible(title); }));
    }
    // The touch is given to the window at a point above the form, not aimed at a view, so it takes
    // the same route as a finger that misses every field.
    void tapOutsideTheForm() {
        const Point above{160, 40};
        delegate->window()->touchDown(above);
        delegate->window()->touchUp(above);
    }
    // With this set as the device info, an attempt skips the search and the chooser and goes
    // straight to connecting.
    pos::RDeviceInfo embeddedReader() const {
        return pos::RDeviceInfo(std::string("R8-EMU-0001"), peers->reader()->identifier().toString(), 1);
    }
    // Records each text the progress panel shows until the predicate holds.
    std::vector<std::string> panelTextsUntil(const std::function<bool()>& done) {
        std::vector<std::string> texts;
        waitFor([&] {
            if (login->isMessageShown() && (texts.empty() || texts.back() != login->messageText())) {
                texts.push_back(login->messageText());
            }
            return done();
        });
        return texts;
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline pos::EmbeddedPeers* peers = nullptr;
    // The same object goes to the peers' start and then to each AppDelegate, so the peers have to
    // be started before the first launch.
    static inline pos::AppSettings settings;
    static inline std::shared_ptr<sim::EmulatedReader> otherReader;
    std::shared_ptr<pos::AppDelegate> delegate;
    // The screen that the alert and panel helpers look at. A test that puts up another LoginView
    // must assign it here, or those helpers would watch the old one.
    std::shared_ptr<LoginView> login;
};

}  // namespace

TEST_F(LoginViewTest, EmptyFieldsAskForTheUserNameThenThePassword) {
    pressLogin();
    expectAlertEndingTheAttempt("请输入用户名!");
    // Both fields are empty, yet only the name is asked for: the checks stop at the first one that
    // fails.
    EXPECT_FALSE(UIDriver::isTextVisible("请输入密码!"));
    ASSERT_TRUE(UIDriver::type(login->loginName(), kUser));
    pressLogin();
    expectAlertEndingTheAttempt("请输入密码!");
}

TEST_F(LoginViewTest, UserNameStopsAtElevenCharactersAndTheBoxForgetsAllThree) {
    // Thirteen digits are typed and the last two are refused, which leaves 13800000001. The
    // newline acts as Return and ends the editing.
    ASSERT_TRUE(UIDriver::type(login->loginName(), "1380000000123\n"));
    EXPECT_EQ(login->loginName()->text(), "13800000001");
    EXPECT_FALSE(login->loginName()->isEditing());
    ASSERT_TRUE(UIDriver::type(login->loginPass(), "a-long-password-is-fine"));
    EXPECT_EQ(login->loginPass()->text(), "a-long-password-is-fine");
    // The password was typed without Return, so its field is still being edited. That has to end
    // first, or the tap on the box below would be spent on ending it.
    tapOutsideTheForm();
    EXPECT_FALSE(login->loginPass()->isEditing());

    ASSERT_TRUE(UIDriver::tap(login->rememberPW()));
    // This one object is read after both taps, so its getters must report what is stored at that
    // moment, not what was stored when it was obtained.
    auto credentials = RememberedCredentials::standard();
    EXPECT_TRUE(credentials.remembering());
    EXPECT_EQ(credentials.password(), "a-long-password-is-fine");
    ASSERT_TRUE(UIDriver::tap(login->rememberPW()));
    EXPECT_FALSE(credentials.userName());
    EXPECT_FALSE(credentials.password());
    EXPECT_FALSE(credentials.remembering());
}

// The tap that ends editing is watched only while a field is edited: once Return closed the
// keyboard, the first tap on the box ticks it.
TEST_F(LoginViewTest, AfterReturnClosedTheKeyboardTheFirstTapOnTheBoxTicksIt) {
    for (const auto& field : {login->loginName(), login->loginPass()}) {
        ASSERT_TRUE(UIDriver::type(field, "13800000001\n"));
        ASSERT_FALSE(field->isEditing());
        // The box is ticked in the first round and unticked in the second, so the check compares
        // with the state before the tap instead of expecting a tick.
        const bool before = login->rememberPW()->checked();
        ASSERT_TRUE(UIDriver::tap(login->rememberPW()));
        EXPECT_NE(login->rememberPW()->checked(), before) << "the first tap was taken by the end of editing";
    }
    ASSERT_TRUE(UIDriver::tap(login->loginName()));
    ASSERT_TRUE(login->loginName()->isEditing());
    tapOutsideTheForm();
    EXPECT_FALSE(login->loginName()->isEditing()) << "while a field is edited a tap outside still ends it";
}

TEST_F(LoginViewTest, HelpLabelOpensTheHelpScreen) {
    auto help = std::make_shared<ViewController>();
    // Registering a known controller for the scene lets the test compare identity: the top screen
    // must be this very object, pushed over the log-in screen, which makes two.
    Storyboard::registerScene("Other", "HelpTableViewController", [help] { return help; });
    ASSERT_TRUE(UIDriver::tapText("需要帮助?"));
    EXPECT_TRUE(waitFor([&] { return top() == help; }));
    EXPECT_EQ(centre().viewControllers().size(), 2u);
}

// After a log-out the name and password are remembered empty: a partner call's automatic
// log-in then stops at the first field check.
TEST_F(LoginViewTest, PartnerCallLogsInWithTheRememberedEmptyFieldsAndStops) {
    // The name and the remember mark are kept in the user defaults, but the password is kept in
    // the secret store. All three are planted before launch(), and the alert then comes without
    // any press of the button.
    UserDefaults::standard().setString(RememberedCredentials::kUserNameKey, "");
    UserDefaults::standard().setString(RememberedCredentials::kRememberKey, "1");
    ASSERT_TRUE(SecretStore::shared().setSecret(RememberedCredentials::kPasswordKey, ""));
    GlobleData::sharedInstance()->setCallinParameter(pos::CallInParameter{});
    launch();
    expectAlertEndingTheAttempt("请输入用户名!");
}

// The automatic log-in of a waiting partner call runs once: the screen shown again while it
// runs (back from another screen) starts no second attempt beside it.
TEST_F(LoginViewTest, PartnerCallLogInShownAgainWhileRunningStartsNoSecondAttempt) {
    ASSERT_TRUE(RememberedCredentials::standard().remember(kUser, kPassword));
    // A reader already chosen keeps the attempt from stopping at the chooser, which nobody would
    // answer here.
    GlobleData::sharedInstance()->setDeviceInfo(embeddedReader());
    GlobleData::sharedInstance()->setCallinParameter(pos::CallInParameter{});
    launch();
    // Pushing and popping without animation makes the log-in screen disappear and appear again
    // while its first attempt is still under way.
    centre().pushViewController(std::make_shared<ViewController>(), false);
    centre().popViewController(false);
    ASSERT_EQ(top(), login);
    ASSERT_TRUE(waitFor([&] { return onMainScreen(); }));
    // The predicate never holds, so this is a plain pause of one logical second, a tenth of a real
    // one. It gives a second log-in request time to arrive before they are counted.
    RunLoop::main()->runUntil([] { return false; }, seconds(1));
    size_t logIns = 0;
    for (const auto& request : peers->memberSystem()->received()) logIns += request.path == "/tally/tallyLogin.service";
    EXPECT_EQ(logIns, 1u);
}

TEST_F(LoginViewTest, ChosenReaderAndMemberSystemLeadToTheMainScreen) {
    ASSERT_TRUE(UIDriver::type(login->loginName(), kUser));
    ASSERT_TRUE(UIDriver::type(login->loginPass(), kPassword));
    tapOutsideTheForm();  // ends editing
    ASSERT_TRUE(UIDriver::tap(login->rememberPW()));
    ASSERT_TRUE(login->rememberPW()->checked());
    pressLogin();

    // The searching text ticks each second from two dots on, until the chooser opens.
    const auto searching = panelTextsUntil([] { return UIDriver::isTextVisible("请选择设备"); });
    // The comparison below takes the first three entries, so there must be at least that many.
    ASSERT_GE(searching.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(searching.begin(), searching.begin() + 3),
              (std::vector<std::string>{"搜索终端..", "搜索终端...", "搜索终端."}));
    ASSERT_TRUE(waitForText("请选择设备"));
    EXPECT_TRUE(UIDriver::isTextVisible("R8-EMU-0001"));
    EXPECT_FALSE(UIDriver::isTextVisible("X9-EMU-0002"));
    EXPECT_TRUE(UIDriver::renderToPNG("login_chooser.png"));
    ASSERT_TRUE(UIDriver::tapText("R8-EMU-0001"));

    // The list must match exactly: after the choice come connecting, reading the reader's
    // information and the log-in, each once and in that order, and the searching text does not
    // return.
    const auto texts = panelTextsUntil([&] { return onMainScreen(); });
    ASSERT_TRUE(onMainScreen());
    EXPECT_EQ(texts, (std::vector<std::string>{"连接终端", "获取终端信息", "登录会员系统"}));
    auto slide = std::dynamic_pointer_cast<TransitionAnimation>(
        centre().view()->layer()->animationForKey(pos::ScreenSwitch::kTransitionKey));
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->subtype, "fromRight");

    auto received = peers->memberSystem()->received();
    ASSERT_FALSE(received.empty());
    // This refers into the copy of the log taken above, so requests that arrive later do not
    // disturb it.
    const auto& request = received.back();
    EXPECT_EQ(request.path, "/tally/tallyLogin.service");
    EXPECT_EQ(request.decrypted.at("password"), kPassword);
    const auto global = GlobleData::sharedInstance();
    // The signed text is four values joined by bars and ends with the user name, so here its last
    // part is "|13800000001".
    EXPECT_EQ(request.decrypted.at("sign"),
              *global->login_appcd() + "|" + *global->login_appver() + "|" + *global->login_devicecd() + "|" + kUser);
    ASSERT_TRUE(global->memeberShipQuota());
    EXPECT_TRUE(global->memeberShipQuota()->isSupportBusinessCode("0000000001"));

    // Remembered, but not in the user defaults.
    EXPECT_EQ(RememberedCredentials::standard().password(), kPassword);
    const auto& store = UserDefaults::standard();
    // The store writes to two files and a value may stand in either, so both are searched. Finding
    // the user name first shows that the search really reads the stored settings; only then does
    // the password's absence mean something.
    const std::string defaults = fileText(store.file()) + fileText(store.journalFile());
    EXPECT_NE(defaults.find(kUser), std::string::npos);
    EXPECT_EQ(defaults.find(kPassword), std::string::npos);
}

TEST_F(LoginViewTest, ClosingTheChooserEndsTheAttemptSilently) {
    fillIn(kUser, kPassword);
    pressLogin();
    ASSERT_TRUE(waitForText("请选择设备"));
    auto chooser = login->poplistview();
    ASSERT_TRUE(chooser);
    // A tap on the dimmed overlay, away from the list.
    auto overlayWindow = chooser->overlayView()->window();
    ASSERT_TRUE(overlayWindow);
    // The touch waits until the chooser has finished coming in, so that it meets the overlay in
    // its final place.
    UIDriver::waitForEntrances();
    overlayWindow->touchDown({5, 5});
    overlayWindow->touchUp({5, 5});
    ASSERT_TRUE(waitFor([&] { return !UIDriver::isTextVisible("请选择设备"); }));
    EXPECT_FALSE(login->isMessageShown());
    EXPECT_TRUE(pos::ModalAlertViewStack::sharedInstance().alertViews().empty());
    EXPECT_FALSE(GlobleData::sharedInstance()->deviceInfo());
    EXPECT_EQ(top(), login);
}

// A reader picked from the chooser, then a log-in the member system refuses: once the alert is
// put away, the chooser and its dimmed backdrop have left the window, and a tap on "登录" starts
// the next attempt.
TEST_F(LoginViewTest, RefusedLogInAfterAChosenReaderLeavesTheButtonTakingTaps) {
    fillIn(kUser, "654321");
    pressLogin();
    ASSERT_TRUE(waitForText("请选择设备"));
    // Held weakly so that the test does not itself keep the chooser alive. The wait below accepts
    // either outcome: the list is destroyed, or both it and its backdrop are out of the window.
    std::weak_ptr<pos::PopoverListView> chooser = login->poplistview();
    ASSERT_TRUE(chooser.lock());
    ASSERT_TRUE(UIDriver::tapText("R8-EMU-0001"));
    expectAlertEndingTheAttempt("密码错误!");
    EXPECT_TRUE(waitFor([&] {
        auto list = chooser.lock();
        return !list || (!list->window() && !list->overlayView()->window());
    })) << "the chooser or its backdrop stays in the window";
    EXPECT_TRUE(UIDriver::findByClass("PopoverListView").empty());

    // The refusal made the app forget the reader, so a new attempt must search again. The chooser
    // coming back is therefore the proof that the tap reached the button.
    login->loginPass()->setText(kPassword);
    pressLogin();
    EXPECT_TRUE(waitForText("请选择设备")) << "the tap on the button never reached it";
}

TEST_F(LoginViewTest, PlainPasswordOfAnOlderReleaseIsMovedWhenTheScreenLoads) {
    auto& defaults = UserDefaults::standard();
    defaults.setString(RememberedCredentials::kUserNameKey, kUser);
    defaults.setString(RememberedCredentials::kPasswordKey, kPassword);
    defaults.setString(RememberedCredentials::kRememberKey, "1");
    launch();
    EXPECT_EQ(login->loginPass()->text(), kPassword);
    EXPECT_TRUE(login->rememberPW()->checked());
    EXPECT_FALSE(defaults.has(RememberedCredentials::kPasswordKey));
    // Removing the key is not enough: the text of the password must be gone from both files the
    // store writes.
    EXPECT_EQ((fileText(defaults.file()) + fileText(defaults.journalFile())).find(kPassword), std::string::npos);
    EXPECT_EQ(SecretStore::shared().secret(RememberedCredentials::kPasswordKey), kPassword);
}

TEST_F(LoginViewTest, FailuresEndTheAttemptWithTheirAlert) {
    struct Case {
        const char* name;
        bool readerChosen;
        std::function<void()> fault, mend;
        const char* alert;
    };
    auto* member = peers->memberSystem();
    const BleUUID readerId = peers->reader()->identifier();
    // The first two faults strike after a reader is known, so they start with one chosen; the
    // other two concern the search and start with none.
    const Case cases[] = {
        {"member system down", true, [&] { member->setScript(sim::MemberServer::Script::RefuseConnection); },
         [&] { member->setScript(sim::MemberServer::Script::Normal); }, "登录会员系统失败"},
        {"reader refuses the connection", true, [] { VirtualRadio::shared()->refuseConnections(100); },
         [] { VirtualRadio::shared()->clearFaults(); }, "连接设备失败"},
        {"no reader", false, [&] { VirtualRadio::shared()->removePeripheral(readerId); },
         [&] { VirtualRadio::shared()->addPeripheral(peers->reader()); }, "未搜索到终端"},
        {"search cannot start", false, [] { VirtualRadio::shared()->setPoweredOn(false); },
         [] { VirtualRadio::shared()->setPoweredOn(true); }, "搜索终端失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may leave the reader connected, and then a refused connection or a
        // failed search would not be met at all.
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        GlobleData::sharedInstance()->setDeviceInfo(c.readerChosen ? std::optional(embeddedReader()) : std::nullopt);
        fillIn(kUser, kPassword);
        c.fault();
        pressLogin();
        expectAlertEndingTheAttempt(c.alert);
        c.mend();
        // Each of these failures drops the chosen reader, including the one set just above, so the
        // next attempt begins with a search.
        EXPECT_FALSE(GlobleData::sharedInstance()->deviceInfo());
        // The box is clear, yet the user name of the failed attempt is kept.
        EXPECT_EQ(RememberedCredentials::standard().userName(), kUser);
        EXPECT_FALSE(RememberedCredentials::standard().password());
        EXPECT_EQ(top(), login);
    }
}

// The firmware question is long: its title strip holds all of it, none scrolled out of sight.
TEST_F(LoginViewTest, TheFirmwareQuestionShowsWhole) {
    auto screen = std::make_shared<LoginView>();
    centre().setViewControllers({screen}, false);
    login = screen;
    GlobleData::sharedInstance()->setDeviceInfo(embeddedReader());
    // The reply is handed straight to the screen, so no request to the member system or the reader
    // comes before the question.
    screen->handleLogin(Json{{"code", "1003"},
                             {"msg", "-"},
                             {"success", true},
                             {"obj", {{"quota", "0000000001_10"}, {"url", "http://127.0.0.1/hver_tmp.bin"}}}});
    std::shared_ptr<pos::QueuedAlertView> question;
    ASSERT_TRUE(waitFor([&] {
        question = pos::QueuedAlertView::currentAlertView();
        return question && question->isVisible() && question->titleLabel();
    }));
    EXPECT_EQ(question->title(), "终端固件已升级,确定是否升级终端固件？执行更新操作时，确保设备端电量充足");
    // The strip scrolls its title; when it is at least as tall as the label, there is nothing left
    // to scroll to.
    EXPECT_GE(question->topScrollView()->frame().height(), question->titleLabel()->frame().height()) << "the question is cut";
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    EXPECT_TRUE(waitFor([&] { return onMainScreen(); }));
    endMainScreenWork();
    dismissAlerts();
}

// Each reply code of the member system's log-in, handed to the screen as the client gives it.
TEST_F(LoginViewTest, ReplyCodesTable) {
    // Says how a row ends: on the main screen, with an alert that returns to the form, with a
    // question whose button decides, or with a text in the progress panel that goes away by
    // itself.
    enum class Then { MainScreen, Alert, Prompt, FirmwareRefused };
    struct Row {
        const char* code;
        bool success;
        Then then;
        const char* text;      // alert or prompt title
        const char* button;    // prompt button pressed
        bool mainAfterButton;  // the button leads to the main screen
        bool storeOpened;      // the button opens the app's store page
        bool readerForgotten;
    };
    // The success flag counts as well as the code. "0004" refused means a wrong password and
    // forgets the reader, while "0004" with success gives the general failure and keeps it. For
    // "1001" the button decides: "取消" goes on to the main screen, "确定" opens the store page.
    const Row rows[] = {
        {"0000", true, Then::MainScreen, "", "", false, false, false},
        {"0000", false, Then::Alert, "登录会员系统失败", "", false, false, false},
        {"0001", false, Then::Alert, "json格式错误!", "", false, false, false},
        {"0002", false, Then::Alert, "不存在该应用!", "", false, false, false},
        {"0003", false, Then::Alert, "校验格式错!", "", false, false, false},
        {"0004", false, Then::Alert, "密码错误!", "", false, false, true},
        {"0004", true, Then::Alert, "登录会员系统失败", "", false, false, false},
        {"0005", false, Then::Alert, "用户名错误!", "", false, false, true},
        {"1001", true, Then::Prompt, "应用已升级,确定是否升级应用？", "取消", true, false, false},
        {"1001", false, Then::Prompt, "应用已升级,确定是否升级应用？", "确定", false, true, false},
        {"1002", true, Then::Prompt, "应用已升级,程序将会跳转到APP商店进行升级。", "确定", false, true, false},
        {"1003", true, Then::Prompt, "终端固件已升级,确定是否升级终端固件？执行更新操作时，确保设备端电量充足", "取消",
         true, false, false},
        // The link is plain http: the firmware update refuses it before asking the reader.
        {"1004", true, Then::FirmwareRefused, "固件更新失败,请重新更新!", "", false, false, false},
        {"9999", true, Then::Alert, "登录会员系统失败", "", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.code) + (row.success ? " success" : " refused"));
        auto screen = std::make_shared<LoginView>();
        centre().setViewControllers({screen}, false);
        login = screen;
        GlobleData::sharedInstance()->setDeviceInfo(embeddedReader());
        // Cleared for each row, so the quota found below must come from this row's reply. It is
        // expected even when the reply is a refusal.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        // The list of opened links grows over the rows, so each row compares with its length at
        // the start.
        const size_t opened = Application::shared().openedURLs().size();

        screen->handleLogin(Json{{"code", row.code},
                                 {"msg", "-"},
                                 {"success", row.success},
                                 {"obj", {{"quota", "0000000001_10"}, {"url", "http://127.0.0.1/hver_tmp.bin"}}}});

        auto quota = GlobleData::sharedInstance()->memeberShipQuota();
        ASSERT_TRUE(quota);
        EXPECT_TRUE(quota->isSupportBusinessCode("0000000001"));
        switch (row.then) {
            case Then::MainScreen: EXPECT_TRUE(waitFor([&] { return onMainScreen(); })); break;
            case Then::Alert: expectAlertEndingTheAttempt(row.text); break;
            case Then::FirmwareRefused:
                // This refusal is told in the progress panel, not in an alert, so there is no
                // button to press; the panel has to close unaided.
                EXPECT_TRUE(waitFor([&] { return screen->messageText() == row.text; }));
                EXPECT_TRUE(waitFor([&] { return !screen->isMessageShown(); }));
                break;
            case Then::Prompt:
                ASSERT_TRUE(waitForText(row.text));
                ASSERT_TRUE(UIDriver::pressAlertButton(row.button));
                if (row.mainAfterButton) {
                    EXPECT_TRUE(waitFor([&] { return onMainScreen(); }));
                }
                break;
        }
        if (row.then != Then::MainScreen && !row.mainAfterButton) {
            EXPECT_EQ(top(), screen);
        }
        // The main screen's sign-in uses the reader, so it is let finish before the device info is
        // checked and the next row replaces the screen.
        endMainScreenWork();
        EXPECT_EQ(Application::shared().openedURLs().size(), opened + (row.storeOpened ? 1 : 0));
        if (row.storeOpened) {
            EXPECT_EQ(Application::shared().openedURLs().back(), LoginView::kAppStoreURL);
        }
        EXPECT_EQ(GlobleData::sharedInstance()->deviceInfo().has_value(), !row.readerForgotten);
        dismissAlerts();
    }
}
