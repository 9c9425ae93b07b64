// test-shards: 2
// The secondary screens of storyboard "Other" in the running app against the embedded member
// system, update server and feedback service: print settings, password change, the version
// screen's checks, the help screen and the feedback form with what the service received.
#include <gtest/gtest.h>

#include "app/AboutViewController.h"
#include "app/AnswerViewController.h"
#include "app/AppDelegate.h"
#include "app/HelpInfoView.h"
#include "app/HelpTableViewController.h"
#include "app/LoginView.h"
#include "app/ModifyPsw.h"
#include "app/PasswordRules.h"
#include "app/RememberedCredentials.h"
#include "app/SettingsTableViewController.h"
#include "app/SuggestionViewController.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardKeys.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhoneCallPrompt.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UIDriver.h"
#include "sim/feedback/FeedbackService.h"
#include "sim/member/MemberServer.h"
#include "sim/update/UpdateServer.h"
#include "ui/trade/InputTableViewCell.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::GlobleData;

namespace {

// Upper limit in seconds for each wait of these tests. A wait ends as soon as its condition holds,
// so the generous value costs time only when a test is about to fail.
constexpr double kOtherScreensWait = 60;
constexpr const char* kOtherScreensUser = "13800000001";
constexpr const char* kOtherScreensPassword = "123456";
constexpr const char* kSerial = "R8EMU0000001";

// One set of embedded peers serves the whole suite, while each test launches its own application
// delegate. SetUp resets the feedback service but not the member system, whose request list and
// passwords carry over from test to test. Tests therefore note the request count before they act
// and compare with that, instead of expecting an absolute number.
class OtherScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers = new pos::EmbeddedPeers();
        std::string error;
        pos::EmbeddedPeers::Choice choice;
        // The screens tested here need the member system, the update server and the feedback
        // service, so the payment host is not started.
        choice.paymentHost = false;
        ASSERT_TRUE(peers->start(settings, choice, &error)) << error;
    }
    static void TearDownTestSuite() {
        peers->stop();
        delete peers;
    }

    // Puts the log-in data, the print count and the feedback service back to known values before
    // launching, because the shared data object and the peers outlive each test. It ends with a
    // navigation stack holding nothing but `root`, so a test can tell that a screen has closed by
    // comparing `top()` with `root`.
    void SetUp() override {
        auto global = GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_username(kOtherScreensUser);
        global->setLogin_password(kOtherScreensPassword);
        global->setLogin_devicecd(std::nullopt);
        // The sign has four fields parted by "|". The third is the device code, empty here to
        // match the device code cleared just above; a test that sets a serial number has to
        // rebuild the sign with it, as the password change does.
        global->setLogin_sign(std::string("10000|vIM01.0001.10||") + kOtherScreensUser);
        global->setLogin_hwver(std::nullopt);
        global->setDeviceInfo(std::nullopt);
        // The settings test expects this 2 as the placeholder of its field.
        global->setPrintCount(2);
        peers->feedbackService()->setScript(sim::FeedbackService::Script::Normal);
        peers->feedbackService()->clearReceived();
        Application::shared().reset();
        Application::shared().setURLHandler([](const std::string&) { return true; });
        // Records a requested exit instead of ending the test process, so a test can check whether
        // the app asked to quit.
        Application::shared().setExitHandler([this](int status) { exitStatus = status; });
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        // The stack is replaced only after the launch has reached its log-in screen, so the root
        // set below is not put in place halfway through the launch.
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr; }));
        // A plain screen stands in for the main screen at the root.
        root = std::make_shared<ViewController>();
        centre().setViewControllers({root}, false);
    }
    // Drops the queued alerts first, then closes the modal ones from the top down. Each dismissal
    // is followed by a run of the main loop until the stack is empty or another alert is on top;
    // without that the loop would take the same alert again. The local `top` hides the method of
    // that name.
    void TearDown() override {
        pos::QueuedAlertView::cleanAllPenddingAlert();
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            RunLoop::main()->runUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; },
                                      seconds(kOtherScreensWait));
        }
        Application::shared().reset();
    }

    // Asks the delegate afresh at each call instead of keeping a reference, so it follows a change
    // of the centre controller. The cast to a reference throws std::bad_cast if the centre is not
    // a navigation controller.
    NavigationController& centre() {
        return dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
    }
    std::shared_ptr<ViewController> top() { return centre().topViewController(); }
    // Runs the main loop while it waits, so the app's own callbacks go on meanwhile. Returns false
    // when the time is up, which callers have to assert.
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kOtherScreensWait));
    }
    static bool waitForText(const std::string& text) { return UIDriver::waitForText(text, kOtherScreensWait); }
    // Pushes the scene without animation and returns it once it is on top. The result is null when
    // the scene is not of the requested class, so callers that go on to use the screen should
    // check it first.
    template <typename Screen>
    std::shared_ptr<Screen> open(const std::string& scene) {
        auto screen = Storyboard::named("Other")->instantiateViewController(scene);
        centre().pushViewController(screen, false);
        waitFor([&] { return top() == screen; });
        return std::dynamic_pointer_cast<Screen>(screen);
    }
    // Waits for the whole modal stack to empty, so it suits a single open alert; a second one
    // beneath would make it time out. A failed assertion in here returns from this helper only,
    // and the calling test goes on.
    void dismissAlert(const std::string& button) {
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        ASSERT_TRUE(UIDriver::pressAlertButton(button));
        ASSERT_TRUE(waitFor([&] { return stack.alertViews().empty(); }));
    }
    // Checks only that the picture could be written; its content is compared with nothing here.
    static void render(const std::string& name) { EXPECT_TRUE(UIDriver::renderScreenToPNG(UIDriver::outputPath(name))); }

    static inline pos::EmbeddedPeers* peers = nullptr;
    static inline pos::AppSettings settings;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::shared_ptr<ViewController> root;
    // Empty as long as the app has not asked to exit.
    std::optional<int> exitStatus;
};

}  // namespace

// Reading skips leading blanks, takes an optional sign and then digits up to the first other
// character; without digits it gives 0. So " +2" gives 2, "1x" stops at the x and gives 1, and "x"
// gives 0. The long number at the end is 2^64 + 1, which would become 1, an acceptable count, if
// it wrapped at 64 bits.
TEST(SettingsCountReading, ReadsAsTheCLibraryDoes) {
    const std::pair<const char*, long> rows[] = {{"3", 3}, {" +2", 2}, {"1x", 1}, {"x", 0},
                                                 {"", 0},  {"-1", -1}, {"04", 4}};
    for (const auto& [text, value] : rows) EXPECT_EQ(pos::SettingsTableViewController::readCount(text), value) << text;
    // A number too long for any integer stays large instead of wrapping into 1..3.
    EXPECT_GT(pos::SettingsTableViewController::readCount("18446744073709551617"), 3);
}

TEST_F(OtherScreensTest, SettingsStoreOneToThreeCopiesAndRefuseTheRest) {
    // This local hides the fixture's static `settings` for the rest of the test.
    auto settings = open<pos::SettingsTableViewController>("SettingsTableViewController");
    ASSERT_TRUE(settings);
    auto cell = std::dynamic_pointer_cast<pos::InputTableViewCell>(settings->tableView()->cellForRow(IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->inputField()->placeholder, "2");
    render("settings.png");
    // The line break at the end acts as the return key, which is what makes the screen read the
    // field and store the count.
    ASSERT_TRUE(UIDriver::type(cell->inputField(), "3\n"));
    EXPECT_EQ(GlobleData::sharedInstance()->printCount(), 3);
    EXPECT_EQ(cell->inputField()->text(), "3");
    // By the reading rule, "4" gives 4 while "x", "0" and the empty text give 0, so all four fall
    // outside 1 to 3. The stored count must still be the 3 accepted above after each of them.
    for (const char* refused : {"4", "x", "0", ""}) {
        SCOPED_TRACE(refused);
        // Clears the field first, so that the text read is the refused one alone and not joined to
        // what an earlier entry left.
        cell->inputField()->setText("");
        ASSERT_TRUE(UIDriver::type(cell->inputField(), std::string(refused) + "\n"));
        ASSERT_TRUE(waitForText(pos::SettingsTableViewController::kRefusal));
        EXPECT_EQ(cell->inputField()->text(), "");
        EXPECT_EQ(GlobleData::sharedInstance()->printCount(), 3);
        dismissAlert("确定");
    }
}

// Three attempts on the same form: the first is stopped before anything is sent, the second fails
// on the old password, the third succeeds. Fields that are not set again keep their text from the
// attempt before.
TEST_F(OtherScreensTest, PasswordChangeMismatchRefusalAndSuccess) {
    auto global = GlobleData::sharedInstance();
    // The device code and the sign are changed together, since the sign repeats the code in its
    // third field.
    global->setLogin_devicecd(kSerial);
    global->setLogin_sign(std::string("10000|vIM01.0001.10|") + kSerial + "|" + kOtherScreensUser);
    auto remembered = pos::RememberedCredentials::standard();
    // Something has to be remembered beforehand, or the check at the end that the remembered
    // password follows the change would have nothing to update.
    ASSERT_TRUE(remembered.remember(kOtherScreensUser, kOtherScreensPassword));
    auto screen = open<pos::ModifyPsw>("ModifyPsw");
    ASSERT_TRUE(screen);
    // Taken after the form has opened and before the first tap, so an unchanged count later shows
    // that the mismatch was caught without a request.
    const auto sent = peers->memberSystem()->received().size();
    screen->textOldPsw()->setText(kOtherScreensPassword);
    screen->textNewPsw()->setText("654321");
    screen->textNewPswConfirm()->setText("654320");
    render("password_change.png");
    ASSERT_TRUE(UIDriver::tapText("确定"));
    ASSERT_TRUE(waitForText(pos::ModifyPsw::kMismatch));
    EXPECT_EQ(peers->memberSystem()->received().size(), sent);
    dismissAlert("好");

    screen->textOldPsw()->setText("wrong-password");
    // Now both new entries agree, which leaves the wrong old password as the one reason to refuse.
    screen->textNewPswConfirm()->setText("654321");
    ASSERT_TRUE(UIDriver::tapText("确定"));
    ASSERT_TRUE(waitForText("密码错误"));
    EXPECT_EQ(top(), screen);
    dismissAlert("好");

    screen->textOldPsw()->setText(kOtherScreensPassword);
    ASSERT_TRUE(UIDriver::tapText("确定"));
    ASSERT_TRUE(waitForText(pos::ModifyPsw::kChanged));
    std::shared_ptr<pos::LoginView> login;
    // The assignment inside the condition keeps the new log-in screen for the checks below; it
    // stays null until that screen is on top.
    ASSERT_TRUE(waitFor([&] { return (login = std::dynamic_pointer_cast<pos::LoginView>(top())) != nullptr; }));
    EXPECT_EQ(centre().viewControllers().size(), 3u);  // root, the form, the new log-in screen
    EXPECT_EQ(centre().viewControllers().front(), root);
    EXPECT_EQ(peers->memberSystem()->passwordOf(kOtherScreensUser), "654321");
    // The remembered password followed the change: the log-in screen offers the new one.
    EXPECT_EQ(login->loginPass()->text(), "654321");
    EXPECT_EQ(remembered.password(), "654321");
    // Removes what this test stored, so later log-in screens are not offered its password.
    remembered.forget();
}

namespace {

// One way of filling in the form and the words that must refuse it. The two passwords are strings
// rather than literals because one case builds its text from a length known only at run time.
struct PasswordTyping {
    const char* name;
    std::string newPassword;
    std::string confirmation;
    const char* refusal;
};

// Taps the on-screen keyboard's keys for the text, then its 换行.
bool typeOnTheKeyboardThenReturn(const std::string& text) {
    // Without a visible keyboard there is nothing to tap, and the caller gets false rather than
    // text set by some other way.
    auto keys = Keyboard::window();
    if (!keys || !Keyboard::isVisible()) return false;
    // Goes byte by byte, so the text must consist of single-byte characters; a Chinese character
    // would be split into pieces for which no key is found, giving false.
    for (const char c : text) {
        // The search is limited to the keyboard's window, since the same digit may also be shown
        // on the form. The space key is found by its own label, not by a blank.
        const auto found = UIDriver::findAllByText(c == ' ' ? std::string(KeyboardKeys::kSpace) : std::string(1, c), keys.get());
        if (found.empty() || !UIDriver::tap(found.front())) return false;
    }
    const auto returnKey = UIDriver::findAllByText(KeyboardKeys::kReturn, keys.get());
    return !returnKey.empty() && UIDriver::tap(returnKey.front());
}

}  // namespace

// The form filled by the on-screen keyboard's keys alone, its 换行 moving to the next field: a
// new password that is empty or blank, whose confirmation differs, or too long to be sent, is
// refused with words and nothing is sent, so the operator is never locked out.
TEST_F(OtherScreensTest, PasswordChangeTypedOnTheKeyboardRefusesAnEmptyOrDifferingNewPassword) {
    // A limit of 0 would make the "too long" text a single character and the case meaningless, so
    // the test stops here with the reason.
    ASSERT_GT(pos::PasswordRules::maxBytes(), 0u) << "the member system's key cannot be read";
    // One byte past the limit, the smallest length that has to be refused. Each '1' is one byte,
    // so the character count equals the byte count.
    const std::string tooLong(pos::PasswordRules::maxBytes() + 1, '1');
    // In the blank and the too long case both entries are equal, so the mismatch check cannot be
    // what refuses them; each case reaches its own rule.
    const PasswordTyping cases[] = {
        {"empty", "", "", pos::ModifyPsw::kEmptyNewPassword},
        {"differing", "654321", "654320", pos::ModifyPsw::kMismatch},
        {"blank", "  ", "  ", pos::ModifyPsw::kEmptyNewPassword},
        {"longer than its encrypted block", tooLong, tooLong, pos::PasswordRules::kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open<pos::ModifyPsw>("ModifyPsw");
        ASSERT_TRUE(screen);
        const auto sent = peers->memberSystem()->received().size();
        // Read from the member system rather than assumed, because another test of the suite may
        // have changed this user's password.
        const auto password = peers->memberSystem()->passwordOf(kOtherScreensUser);
        // The form itself puts the typing into the old password field; the keys can be tapped only
        // once the keyboard is up.
        ASSERT_TRUE(waitFor([&] { return screen->textOldPsw()->isFirstResponder() && Keyboard::isVisible(); }));
        ASSERT_TRUE(typeOnTheKeyboardThenReturn(kOtherScreensPassword));
        ASSERT_TRUE(screen->textNewPsw()->isFirstResponder()) << "换行 did not move to the new password";
        ASSERT_TRUE(typeOnTheKeyboardThenReturn(c.newPassword));
        ASSERT_TRUE(screen->textNewPswConfirm()->isFirstResponder()) << "换行 did not move to the confirmation";
        ASSERT_TRUE(typeOnTheKeyboardThenReturn(c.confirmation));
        EXPECT_FALSE(Responder::firstResponder()) << "换行 on the last field left the keyboard up";
        // Reading all three fields back shows that each text went into its own field, so the
        // refusal below is judged on the intended input.
        EXPECT_EQ(screen->textOldPsw()->text(), kOtherScreensPassword);
        EXPECT_EQ(screen->textNewPsw()->text(), c.newPassword);
        EXPECT_EQ(screen->textNewPswConfirm()->text(), c.confirmation);
        ASSERT_TRUE(UIDriver::tapText("确定"));
        ASSERT_TRUE(waitForText(c.refusal));
        EXPECT_EQ(peers->memberSystem()->received().size(), sent) << "the change was sent";
        EXPECT_EQ(peers->memberSystem()->passwordOf(kOtherScreensUser), password);
        dismissAlert("好");
        // Returns to `root`, so the next case starts with a new, empty form.
        centre().popToRootViewController(false);
    }
}

// A failed exchange hides the overlay and says the network failed, instead of leaving the
// overlay over the form.
TEST_F(OtherScreensTest, PasswordChangeNetworkFailureIsTold) {
    auto screen = open<pos::ModifyPsw>("ModifyPsw");
    screen->textOldPsw()->setText(kOtherScreensPassword);
    // Both new entries are equal and not blank, so the form's own checks pass and the request
    // really goes out to meet the failing server.
    screen->textNewPsw()->setText("654321");
    screen->textNewPswConfirm()->setText("654321");
    peers->memberSystem()->setScript(sim::MemberServer::Script::Status500);
    ASSERT_TRUE(UIDriver::tapText("确定"));
    ASSERT_TRUE(waitForText(pos::ModifyPsw::kNetworkFailure));
    // Set back as soon as the failure has been seen: the member system is shared by the suite, and
    // SetUp does not reset its script.
    peers->memberSystem()->setScript(sim::MemberServer::Script::Normal);
    EXPECT_EQ(top(), screen);
    EXPECT_FALSE(UIDriver::isTextVisible("请稍等"));
}

// The firmware version comes from the shared data, so the test can steer the answer of the second
// check by changing it.
TEST_F(OtherScreensTest, AboutShowsBothVersionsAndRunsBothChecks) {
    auto global = GlobleData::sharedInstance();
    global->setLogin_hwver("V01.02.1023");
    global->setDeviceInfo(pos::RDeviceInfo(std::string("R8-EMU-0001"), "no-such-reader", 1));
    auto about = open<pos::AboutViewController>("AboutViewController");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->appVerLabel()->text(), "vIM01.0001.10");
    EXPECT_EQ(about->firewareVerLabel()->text(), "V01.02.1023");
    render("about.png");

    ASSERT_TRUE(UIDriver::tapText(pos::AboutViewController::kCheckAppTitle));
    ASSERT_TRUE(waitForText("有新版本vIM01.0001.11.11\n修正了已知问题"));
    dismissAlert("取消");
    // Declining the offer must not lead to an exit, so the recorded status is still empty.
    EXPECT_EQ(exitStatus, std::nullopt);

    // The alert may be gone before the check has finished; the next one is started only when the
    // screen reports that it is no longer checking.
    ASSERT_TRUE(waitFor([&] { return !about->isChecking(); }));
    ASSERT_TRUE(UIDriver::tapText(pos::AboutViewController::kCheckFirmwareTitle));
    ASSERT_TRUE(waitForText("有新版本V01.02.1124\n提高读卡速度"));
    render("about_firmware_offer.png");
    dismissAlert("取消");

    // Raises the installed version from ...1023 to the offered ...1124 while the same screen stays
    // open. The check must therefore read the version at the tap, and now finds nothing newer.
    global->setLogin_hwver("V01.02.1124");
    ASSERT_TRUE(waitFor([&] { return !about->isChecking(); }));
    ASSERT_TRUE(UIDriver::tapText(pos::AboutViewController::kCheckFirmwareTitle));
    ASSERT_TRUE(waitForText("已经是最新的版本"));
}

TEST_F(OtherScreensTest, HelpListsQuestionsVersionsAndCallsTheHotline) {
    auto help = open<pos::HelpTableViewController>("HelpTableViewController");
    ASSERT_TRUE(help);
    ASSERT_FALSE(help->array().empty());
    ASSERT_TRUE(waitForText(help->array().front().question));
    // The text shown in place of the firmware version, which SetUp leaves unset.
    EXPECT_TRUE(UIDriver::isTextVisible("暂未获取"));
    EXPECT_TRUE(UIDriver::isTextVisible("vIM01.0001.10"));
    render("help.png");

    ASSERT_TRUE(UIDriver::tapText(help->array().front().question));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<pos::AnswerViewController>(top()) != nullptr; }));
    auto answer = std::dynamic_pointer_cast<pos::AnswerViewController>(top());
    EXPECT_EQ(answer->answerTextView()->text(), help->array().front().answer);
    render("help_answer.png");
    centre().popViewController(false);

    // The app installs no URL handler: the phone itself offers the call with the number, and
    // dials only after 呼叫.
    Application::shared().setURLHandler(nullptr);
    // Cancelling comes first and dialling second. The check after the loop expects exactly one
    // opened address, which shows that the cancelled prompt opened none.
    for (const char* button : {"取消", "呼叫"}) {
        SCOPED_TRACE(button);
        help->didSelectRow(*help->tableView(), IndexPath{2, 0});  // "联系我们" (the section is named so too)
        ASSERT_TRUE(waitForText(settings.hotline));
        ASSERT_TRUE(UIDriver::isTextVisible("呼叫"));
        if (std::string(button) == "呼叫") render("help_call.png");
        ASSERT_TRUE(UIDriver::tapText(button));
        if (std::string(button) == "呼叫") {
            // After 呼叫 a notice that the call cannot be made appears and has to be confirmed
            // before the round can end.
            ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible(platform::PhoneCallPrompt::kCannotDialTitle); }));
            ASSERT_TRUE(UIDriver::tapText(platform::PhoneCallPrompt::kCannotDialOkTitle));
        }
        // The number must be gone before the next round, or waiting for it there would be
        // satisfied by the old prompt.
        ASSERT_TRUE(waitFor([&] { return !UIDriver::isTextVisible(settings.hotline); }));
    }
    EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"tel:" + settings.hotline});
}

TEST_F(OtherScreensTest, GuidePagesScrollWithTheVersionAndLeadBackToANewLogIn) {
    auto guide = open<pos::HelpInfoView>("HelpInfoView");
    ASSERT_TRUE(guide);
    auto scroll = guide->contentScollView();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(guide->view()->subviews().size(), 1u);  // every page moved into the scroll view
    EXPECT_FALSE(scroll->subviews().empty());
    // Content taller than the screen is what makes the guide scroll.
    EXPECT_GT(scroll->contentSize().height, guide->view()->bounds().height());
    EXPECT_EQ(guide->version()->text(), "vIM01.0001.10");
    render("guide.png");
    ASSERT_TRUE(UIDriver::tapText(pos::HelpInfoView::kBackTitle));
    ASSERT_TRUE(waitFor([&] {
        // The stack held `root` and the guide, two screens. A size of 1 with a log-in screen on
        // top means that the whole stack was replaced, not that the guide was merely popped.
        return centre().viewControllers().size() == 1 && std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr;
    }));
}

TEST_F(OtherScreensTest, FeedbackArrivesDecodedAndKeeps255Characters) {
    auto global = GlobleData::sharedInstance();
    global->setLogin_devicecd(kSerial);
    global->setLogin_hwver("V01.02.1023");
    auto form = open<pos::SuggestionViewController>("SuggestionViewController");
    ASSERT_TRUE(form);
    // The blank, "&", quotation marks, "+" and "%" all have a meaning of their own in a query, so
    // the text arrives whole only if it is escaped when sent and decoded once on arrival.
    const std::string advice = "读卡 很慢 & \"引号\" + 100%";
    ASSERT_TRUE(UIDriver::type(form->adviceView(), advice));
    render("feedback.png");
    ASSERT_TRUE(UIDriver::tapText("提交"));
    ASSERT_TRUE(waitFor([&] { return top() == root; }));
    // The form closes without waiting for the service, so the request has to be awaited
    // separately.
    ASSERT_TRUE(waitFor([&] { return !peers->feedbackService()->received().empty(); }));
    const auto received = peers->feedbackService()->received().back();
    EXPECT_EQ(received.path, "/ovxServer/adviceController/advice");
    // The advice is sent inside quotation marks, which the expected value adds around the typed
    // text.
    EXPECT_EQ(received.query.at("PAdvice"), "\"" + advice + "\"");
    // The telephone field was left empty, and the logged-in user's name is sent in its place.
    EXPECT_EQ(received.query.at("telNum"), kOtherScreensUser);
    EXPECT_EQ(received.query.at("posNum"), kSerial);
    EXPECT_EQ(received.query.at("app_ver"), "vIM01.0001.10");
    EXPECT_EQ(received.query.at("fw_ver"), "V01.02.1023");
    // These two depend on the machine running the test, so they are only required not to be empty.
    EXPECT_FALSE(received.query.at("os_ver").empty());
    EXPECT_FALSE(received.query.at("phone_model").empty());
    // The form has gone at once; the service's answer is what tells the operator it arrived.
    ASSERT_TRUE(waitForText(pos::SuggestionViewController::kSent));
    render("feedback_sent.png");
    // Waits until the prompt has gone, so that the wait after the second submission sees a new
    // prompt and not this one.
    ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible(pos::SuggestionViewController::kSent); }));

    form = open<pos::SuggestionViewController>("SuggestionViewController");
    ASSERT_TRUE(UIDriver::type(form->adviceView(), std::string(300, 'a')));
    EXPECT_EQ(TextEncoding::utf16Length(form->adviceView()->text()), 255u);
    form->adviceView()->setText("");
    // Two different letters show which end is cut: of 100 b and 200 c, the first 255 characters
    // stay, that is 100 b and 155 c.
    ASSERT_TRUE(UIDriver::type(form->adviceView(), std::string(100, 'b') + std::string(200, 'c')));
    EXPECT_EQ(form->adviceView()->text(), std::string(100, 'b') + std::string(155, 'c'));
    form->phoneNumber()->setText("13912345678");
    ASSERT_TRUE(UIDriver::tapText("提交"));
    // The received list has not been cleared since the first submission, so the second makes it 2.
    ASSERT_TRUE(waitFor([&] { return peers->feedbackService()->received().size() == 2; }));
    EXPECT_EQ(peers->feedbackService()->received().back().query.at("telNum"), "13912345678");
    ASSERT_TRUE(waitForText(pos::SuggestionViewController::kSent));
    EXPECT_FALSE(UIDriver::isTextVisible(pos::SuggestionViewController::kSendFailed));
}

// A person's path through the form: a tap on the text starts typing there, a tap on the
// telephone field moves the typing to it, a tap beside both closes the keyboard, and "提交"
// returns at once while what was typed (an empty form too) reaches the service, which is told.
TEST_F(OtherScreensTest, FeedbackTypedAfterTapsArrivesAndAnEmptyFormIsSentAsIs) {
    // The last two fields hold what the service must receive, which differs from the typed text:
    // the advice gains quotation marks, an empty telephone becomes the user's name, and a long one
    // is cut.
    struct Case {
        const char* name;
        std::string advice;
        std::string telephone;
        std::string sentAdvice;
        std::string sentTelephone;
    };
    const Case cases[] = {
        {"typed", "刷卡后无反应", "13912345678", "\"刷卡后无反应\"", "13912345678"},
        {"empty", "", "", "\"\"", kOtherScreensUser},
        // Typing stops at the longest international number.
        {"too long", "x", "+8613912345678901234", "\"x\"", "+861391234567890"},
    };
    // What the desktop window does with typed text: it goes to the first responder.
    auto typeFocused = [](const std::string& text) {
        // Passes the text to whichever field has the focus and returns true after the insertion.
        // With no text field focused it succeeds only if there was nothing to type.
        auto* responder = Responder::firstResponder();
        if (auto* field = dynamic_cast<TextField*>(responder)) return field->insertText(text), true;
        if (auto* view = dynamic_cast<TextView*>(responder)) return view->insertText(text), true;
        return text.empty();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the first entry to appear afterwards belongs to this case.
        peers->feedbackService()->clearReceived();
        auto form = open<pos::SuggestionViewController>("SuggestionViewController");
        ASSERT_TRUE(form);
        ASSERT_TRUE(UIDriver::tap(form->adviceView()));
        ASSERT_TRUE(form->adviceView()->isFirstResponder()) << "the tap on the text starts typing there";
        ASSERT_TRUE(typeFocused(c.advice));
        ASSERT_TRUE(UIDriver::tap(form->phoneNumber()));
        ASSERT_TRUE(form->phoneNumber()->isFirstResponder());
        EXPECT_FALSE(form->adviceView()->isFirstResponder());
        // Typed one character at a time as from a keyboard, so the limit works during typing. From
        // "+" and 19 digits, "+" and the first 15 digits stay and the last four are dropped.
        for (char digit : c.telephone) ASSERT_TRUE(typeFocused(std::string(1, digit)));
        EXPECT_EQ(form->adviceView()->text(), c.advice);
        // In the empty case the expected telephone is the user's name, but that is filled in for
        // sending only; the field itself must stay empty.
        EXPECT_EQ(form->phoneNumber()->text(), c.sentTelephone == kOtherScreensUser ? "" : c.sentTelephone);
        const Rect below = form->view()->bounds();
        auto* window = form->view()->window();
        ASSERT_TRUE(window);
        // A point in the middle of the width, 40 units above the lower edge and away from both
        // fields, converted to window coordinates because the touches below are given to the
        // window directly.
        const Point beside = form->view()->convertPointTo({below.midX(), below.maxY() - 40}, nullptr);
        window->touchDown(beside);
        window->touchUp(beside);
        EXPECT_EQ(Responder::firstResponder(), nullptr) << "a tap beside the fields closes the keyboard";

        ASSERT_TRUE(UIDriver::tapText("提交"));
        ASSERT_TRUE(waitFor([&] { return top() == root; }));
        ASSERT_TRUE(waitFor([&] { return !peers->feedbackService()->received().empty(); }));
        const auto received = peers->feedbackService()->received().back();
        EXPECT_EQ(received.query.at("PAdvice"), c.sentAdvice);
        EXPECT_EQ(received.query.at("telNum"), c.sentTelephone);
        ASSERT_TRUE(waitForText(pos::SuggestionViewController::kSent));
        EXPECT_FALSE(UIDriver::isTextVisible(pos::SuggestionViewController::kSendFailed));
        // The prompt takes the touches until it has gone.
        ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible(pos::SuggestionViewController::kSent); }));
    }
}

TEST_F(OtherScreensTest, FailedFeedbackIsToldDelayedIsNot) {
    using Script = sim::FeedbackService::Script;
    // Both ways of failing must give the same words to the operator. The form is sent empty, as
    // its content does not matter here.
    for (const auto script : {Script::ServerError, Script::Refuse}) {
        SCOPED_TRACE(static_cast<int>(script));
        peers->feedbackService()->setScript(script);
        open<pos::SuggestionViewController>("SuggestionViewController");
        ASSERT_TRUE(UIDriver::tapText("提交"));
        ASSERT_TRUE(waitForText(pos::SuggestionViewController::kSendFailed));
        EXPECT_FALSE(UIDriver::isTextVisible(pos::SuggestionViewController::kSent));
        dismissAlert("好");
    }
    peers->feedbackService()->setScript(Script::Delay, milliseconds(500));
    // The failed submissions may have left entries in the list, which would satisfy the wait below
    // before the delayed request had arrived.
    peers->feedbackService()->clearReceived();
    open<pos::SuggestionViewController>("SuggestionViewController");
    ASSERT_TRUE(UIDriver::tapText("提交"));
    ASSERT_TRUE(waitFor([&] { return !peers->feedbackService()->received().empty(); }));
    ASSERT_TRUE(waitForText(pos::SuggestionViewController::kSent)) << "a late answer is still told";
    EXPECT_FALSE(UIDriver::isTextVisible(pos::SuggestionViewController::kSendFailed));
}
