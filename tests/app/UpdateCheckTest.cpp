// test-shards: 5
// The update check and the reader firmware update of the log-in screen in the running app,
// against the embedded reader, member system and update server (HTTPS with the test
// authority): what each document offers, the install link and the process's end, the
// firmware steps up to the reader's download store, and every update-server script ending in
// the failure text without the reader ever being asked into its update mode. Real time: the
// fetch and link time-outs run as they would on a phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "app/AboutViewController.h"
#include "app/AppDelegate.h"
#include "app/FirmwareUpdate.h"
#include "app/LoginView.h"
#include "app/PartnerCallIn.h"
#include "app/RememberedCredentials.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "reader/command/DeviceManager.h"
#include "reader/command/ReaderManager.h"
#include "reader/download/ReaderPackage.h"
#include "sim/member/MemberServer.h"
#include "sim/partner/PartnerApp.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "sim/update/FirmwarePackage.h"
#include "sim/update/UpdateServer.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::FirmwareUpdate;
using pos::GlobleData;
using pos::LoginView;
using Script = sim::UpdateServer::Script;

namespace {

constexpr const char* kUpdateCheckUser = "13800000001";
constexpr const char* kUpdateCheckPassword = "123456";
constexpr double kUpdateCheckWait = 90;
// The emulated reader's firmware version as the log-in reads it.
constexpr const char* kReaderFirmware = "V01.02.1023";
constexpr const char* kFirmwareQuestion = "终端固件已升级,确定是否升级终端固件？执行更新操作时，确保设备端电量充足";

class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers = new pos::EmbeddedPeers();
        std::string error;
        pos::EmbeddedPeers::Choice choice;
        choice.paymentHost = false;
        ASSERT_TRUE(peers->start(settings, choice, &error)) << error;
    }
    static void TearDownTestSuite() {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        peers->stop();
        delete peers;
    }

    void SetUp() override {
        auto global = GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        pos::RememberedCredentials::standard().forget();
        update().setScript(Script::Normal);
        update().setReleases(sim::UpdateServer::defaultOptions().releases);
        update().clearReceived();
        peers->readerHandler()->setFirmwareUpdateRefused(false);
        // Each test starts with the reader on its first firmware, whatever an update installed
        // (a part it already holds would not be sent again).
        peers->readerDownloads()->store().clear();
        const auto firstFirmware = sim::FirmwarePackage::partsOf("R8", kReaderFirmware);
        peers->readerHandler()->handlePartInstalled(pos::ReaderPackage::kTypeControl, firstFirmware[0]);
        peers->readerHandler()->handlePartInstalled(pos::ReaderPackage::kTypeUser, firstFirmware[1]);
        std::error_code ignored;
        std::filesystem::remove(FirmwareUpdate::firmwarePath(), ignored);
        Application::shared().reset();
        Application::shared().setURLHandler([](const std::string&) { return true; });
        Application::shared().setExitHandler([this](int status) { exitStatus = status; });
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<LoginView>(top()) != nullptr; }));
        login = std::dynamic_pointer_cast<LoginView>(top());
    }
    void TearDown() override {
        pos::QueuedAlertView::cleanAllPenddingAlert();
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            RunLoop::main()->runUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; },
                                      seconds(kUpdateCheckWait));
        }
        waitFor([&] { return !login->isMessageShown(); });
        Application::shared().reset();
    }

    static sim::UpdateServer& update() { return *peers->updateServer(); }
    std::shared_ptr<ViewController> top() {
        auto& centre = dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
        return centre.topViewController();
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kUpdateCheckWait));
    }
    static bool waitForText(const std::string& text) { return UIDriver::waitForText(text, kUpdateCheckWait); }

    // Presses "检查新版本" and waits until the document was asked for and the check is over.
    void checkVersion() {
        const size_t before = update().received().size();
        ASSERT_TRUE(UIDriver::tapText("检查新版本"));
        waitFor([&] { return update().received().size() > before; });
        ASSERT_TRUE(waitFor([&] { return !login->isCheckingVersion(); }));
    }

    // A log-in the member system answers with the firmware code and the update server's link.
    void logInAnsweredWith(const std::string& code) {
        peers->memberSystem()->setHardwareVersionAnswer(kReaderFirmware, code, update().firmwareURL());
        login->loginName()->setText(kUpdateCheckUser);
        login->loginPass()->setText(kUpdateCheckPassword);
        ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(LoginView::kLoginButtonTag)));
        if (!GlobleData::sharedInstance()->deviceInfo()) {
            ASSERT_TRUE(waitForText("请选择设备"));
            ASSERT_TRUE(UIDriver::tapText("R8-EMU-0001"));
        }
    }
    // Each text the panel shows until the predicate holds.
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
    // Starts the firmware update of a "1004" answer with the given link and waits for its end.
    std::string firmwareUpdateEndingText(const std::string& link) {
        login->handleLogin(Json{{"code", "1004"}, {"success", false}, {"obj", {{"quota", ""}, {"url", link}}}});
        std::string last;
        waitFor([&] {
            if (login->isMessageShown()) last = login->messageText();
            return last == FirmwareUpdate::kTextFailed || last == FirmwareUpdate::kTextDone ||
                   last == FirmwareUpdate::kTextModeRefused;
        });
        return last;
    }

    // What the screen shows, for a wait that did not get what it waited for.
    static std::string shownTexts() {
        std::string shown;
        for (const auto& line : UIDriver::visibleTextLines()) shown += "[" + line + "] ";
        return shown;
    }
    // The navigation bar's back button shows as a line starting with "‹".
    static bool backButtonShown() {
        for (const auto& line : UIDriver::visibleTextLines()) {
            if (line.rfind("‹", 0) == 0) return true;
        }
        return false;
    }
    // A log-in that reached the member system's firmware question, with the reader connected.
    void logInUpToTheFirmwareQuestion() {
        logInAnsweredWith("1003");
        ASSERT_TRUE(waitForText(kFirmwareQuestion)) << "the log-in stopped at " << shownTexts();
    }
    // The version screen pushed over the log-in's result, the reader connected, and its firmware
    // update chosen.
    std::shared_ptr<pos::AboutViewController> chooseTheVersionScreensUpdate() {
        logInUpToTheFirmwareQuestion();
        if (HasFatalFailure() || !UIDriver::pressAlertButton("取消")) return nullptr;
        if (!waitForText("确认交易")) return nullptr;  // the sign-in fails without a payment host
        GlobleData::sharedInstance()->setLogin_hwver(std::string(kReaderFirmware));
        GlobleData::sharedInstance()->setHasLogin(true);
        auto about = std::dynamic_pointer_cast<pos::AboutViewController>(
            platform::Storyboard::named("Other")->instantiateViewController(pos::AboutViewController::kScene));
        auto& centre = dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
        centre.pushViewController(about, false);
        if (!waitFor([&] { return top() == about && !about->isChecking(); })) return nullptr;
        if (!UIDriver::tapText(pos::AboutViewController::kCheckFirmwareTitle)) return nullptr;
        if (!waitForText("有新版本V01.02.1124\n提高读卡速度") || !UIDriver::pressAlertButton("更新")) return nullptr;
        return about;
    }
    // A partner's call opened now: the answers it got once the main queue has turned.
    std::vector<sim::PartnerApp::Answer> partnerCalls(const std::string& order) {
        sim::PartnerApp::Call call;
        call.orderid = order;
        const size_t before = partner.answers().size();
        EXPECT_TRUE(partner.open(partner.callURL(call)));
        waitFor([&] { return partner.answers().size() > before; });
        const auto all = partner.answers();
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    static inline pos::EmbeddedPeers* peers = nullptr;
    sim::PartnerApp partner;
    static inline pos::AppSettings settings;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::shared_ptr<LoginView> login;
    std::optional<int> exitStatus;
};

}  // namespace

TEST_F(UpdateCheckTest, SameVersionIsUpToDate) {
    update().setReleases({{"vIM01.0001.10", "10", "当前版本"}});
    checkVersion();
    ASSERT_TRUE(waitForText("已经是最新的版本"));
    EXPECT_EQ(update().received().back().path, "/updateconfig.xml");
    EXPECT_TRUE(Application::shared().openedURLs().empty());
}

TEST_F(UpdateCheckTest, NewerReleaseIsOfferedAndItsInstallLinkEndsTheApp) {
    checkVersion();
    ASSERT_TRUE(waitForText("有新版本vIM01.0001.11.11\n修正了已知问题"));
    EXPECT_TRUE(UIDriver::renderScreenToPNG(UIDriver::outputPath("update_offer.png")));
    ASSERT_TRUE(UIDriver::pressAlertButton("更新"));
    ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
    EXPECT_EQ(Application::shared().openedURLs().back(),
              "itms-services://?action=download-manifest&url=" + update().baseURL() + "/apps/vIM01.0001.11/manifest.plist");
    EXPECT_EQ(exitStatus, 0);
}

// A check answers once: the offer of the newer entry alone, the older one unanswered.
TEST_F(UpdateCheckTest, EntriesWithoutHttpsOrLowerVersionsAreNeverOffered) {
    update().setReleases({{"vIM01.0001.09", "9", "旧版本"}, {"vIM01.0001.12", "12", "新版本"}});
    checkVersion();
    ASSERT_TRUE(waitForText("有新版本vIM01.0001.12.12\n新版本"));
    EXPECT_EQ(pos::ModalAlertViewStack::sharedInstance().alertViews().size(), 1u);
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    ASSERT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
    EXPECT_FALSE(UIDriver::isTextVisible("已经是最新的版本"));
    EXPECT_EQ(exitStatus, std::nullopt);

    update().setScript(Script::PlainLink);
    checkVersion();
    ASSERT_TRUE(waitForText("已经是最新的版本"));
    EXPECT_FALSE(UIDriver::isTextVisible("有新版本vIM01.0001.12.12\n新版本"));
}

TEST_F(UpdateCheckTest, WrongCertificateOffersNothing) {
    update().setScript(Script::WrongCertificate);
    ASSERT_TRUE(UIDriver::tapText("检查新版本"));
    ASSERT_TRUE(waitFor([&] { return !login->isCheckingVersion(); }));
    EXPECT_TRUE(update().received().empty());  // the handshake ended it before any request
    RunLoop::main()->runUntil([] { return false; }, milliseconds(200));
    EXPECT_FALSE(UIDriver::isTextVisible("已经是最新的版本"));
    EXPECT_FALSE(UIDriver::isTextVisible("有新版本vIM01.0001.11.11\n修正了已知问题"));
}

// Log-in answered "1003": the question, "确定", the steps, and exactly the served package in
// the reader; the closing text goes 3 seconds later and the operator logs in again.
TEST_F(UpdateCheckTest, FirmwareUpdateFromTheLogInReachesTheReader) {
    logInAnsweredWith("1003");
    ASSERT_TRUE(waitForText(kFirmwareQuestion)) << "the log-in stopped at " << shownTexts();
    ASSERT_TRUE(UIDriver::pressAlertButton("确定"));
    // The closing text stays its 3 seconds: timed from the last look that did not find it yet,
    // which came before the text was put up however late a loaded machine turns the loop.
    TimePoint lastLookWithout = Clock::now();
    const auto texts = panelTextsUntil([&] {
        if (login->messageText() == FirmwareUpdate::kTextDone) return true;
        lastLookWithout = Clock::now();
        return false;
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"更新终端固件", "下载固件", "更新固件", "固件更新完成,请重新登录!"}));
    EXPECT_TRUE(Application::shared().idleTimerDisabled == false);
    EXPECT_TRUE(UIDriver::renderScreenToPNG(UIDriver::outputPath("firmware_done.png")));
    ASSERT_TRUE(waitFor([&] { return !login->isMessageShown(); }));
    EXPECT_GE(Clock::now() - lastLookWithout, seconds(LoginView::kHideMessageDelaySeconds))
        << "the closing text went before its time";

    const auto& served = update().options().firmware.front();
    const auto parts = sim::FirmwarePackage::partsOf(served.model, served.version);
    auto& store = peers->readerDownloads()->store();
    EXPECT_EQ(store.installed(pos::ReaderPackage::kTypeControl), parts[0]);
    EXPECT_EQ(store.installed(pos::ReaderPackage::kTypeUser), parts[1]);
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath())) << "the package was kept after its load";
    EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the load kept the reader";
    EXPECT_TRUE(peers->readerHandler()->firmwareUpdateRequested());
    EXPECT_TRUE(GlobleData::sharedInstance()->deviceInfo());
    EXPECT_EQ(top(), login);
}

// The version screen's "更新" of a newer firmware, with the reader remembered from an earlier
// run (connected without a search in this one): the steps on the screen's panel, the closing
// text, and exactly the served package in the reader.
TEST_F(UpdateCheckTest, FirmwareUpdateFromTheVersionScreenReachesARememberedReader) {
    pos::ReaderManager::sharedInstance()->setDeviceArray({});
    GlobleData::sharedInstance()->setDeviceInfo(pos::RDeviceInfo(std::string("R8-EMU-0001"), peers->reader()->identifier().toString(), 1));
    logInAnsweredWith("1003");  // connects the reader; the log-in's own offer is declined
    ASSERT_TRUE(waitForText(kFirmwareQuestion));
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    // The log-in goes on to the sign-in, which fails without a payment host; the version
    // screen is pushed over its result, with the reader still connected.
    ASSERT_TRUE(waitForText("确认交易"));
    GlobleData::sharedInstance()->setLogin_hwver(std::string(kReaderFirmware));
    GlobleData::sharedInstance()->setHasLogin(true);  // as a sign-in the payment host approved
    auto about = platform::Storyboard::named("Other")->instantiateViewController(pos::AboutViewController::kScene);
    auto& centre = dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
    centre.pushViewController(about, false);
    ASSERT_TRUE(waitFor([&] { return top() == about; }));

    ASSERT_TRUE(UIDriver::tapText(pos::AboutViewController::kCheckFirmwareTitle));
    ASSERT_TRUE(waitForText("有新版本V01.02.1124\n提高读卡速度"));
    ASSERT_TRUE(UIDriver::pressAlertButton("更新"));
    // The first step's text may be replaced before a look at the screen sees it.
    const char* steps[] = {FirmwareUpdate::kTextDownload, FirmwareUpdate::kTextLoad, FirmwareUpdate::kTextDone,
                           FirmwareUpdate::kTextFailed, FirmwareUpdate::kTextModeRefused};
    std::vector<std::string> texts;
    waitFor([&] {
        for (const char* step : steps) {
            if (UIDriver::isTextVisible(step) && (texts.empty() || texts.back() != step)) texts.push_back(step);
        }
        return !texts.empty() && texts.back() != FirmwareUpdate::kTextDownload && texts.back() != FirmwareUpdate::kTextLoad;
    });
    // Each step seen comes in its order (a quick one may pass unseen), and the last is the end.
    const std::vector<std::string> order{"下载固件", "更新固件", "固件更新完成,请重新登录!"};
    auto next = order.begin();
    for (const auto& text : texts) {
        next = std::find(next, order.end(), text);
        ASSERT_NE(next, order.end()) << text << " out of order or not a step of a good update";
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "固件更新完成,请重新登录!");
    // Nothing leads around the log-in the closing text asks for.
    EXPECT_EQ(top(), about);
    EXPECT_FALSE(backButtonShown()) << "the back button is live under the closing text";
    const auto& served = update().options().firmware.front();
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath())) << "the package was kept after its load";
    EXPECT_EQ(peers->readerDownloads()->store().installed(pos::ReaderPackage::kTypeUser),
              sim::FirmwarePackage::partsOf(served.model, served.version)[1]);
    // The app does what the closing text says: once it has dropped, the session ends on a new
    // log-in screen, which slides in.
    ASSERT_TRUE(waitFor(
        [&] { return std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr && !centre.view()->isAppearing(); }))
        << "still on " << top()->className();
    EXPECT_EQ(centre.viewControllers().size(), 1u);
    EXPECT_FALSE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_FALSE(UIDriver::isTextVisible(FirmwareUpdate::kTextDone));

    // The reader runs the new firmware: connected and read again as the next log-in does, the
    // version screen shows it and offers the same update no more.
    std::atomic<int> answered{0};
    std::atomic<bool> failed{false};
    const auto countAnswer = [&](const std::string& status, const std::optional<std::string>&) {
        if (status != "1") failed = true;
        ++answered;
    };
    pos::DeviceManager::sharedInstance()->openDevice(countAnswer);
    ASSERT_TRUE(waitFor([&] { return answered.load() == 1; }));
    pos::DeviceManager::sharedInstance()->readDeviceInfo(countAnswer);
    ASSERT_TRUE(waitFor([&] { return answered.load() == 2; }));
    ASSERT_FALSE(failed.load());
    EXPECT_EQ(GlobleData::sharedInstance()->login_hwver(), std::optional<std::string>(served.version));
    auto again = std::dynamic_pointer_cast<pos::AboutViewController>(
        platform::Storyboard::named("Other")->instantiateViewController(pos::AboutViewController::kScene));
    ASSERT_TRUE(again);
    centre.pushViewController(again, false);
    ASSERT_TRUE(waitFor([&] { return top() == again; }));
    EXPECT_EQ(again->firewareVerLabel()->text(), served.version);
    ASSERT_TRUE(waitFor([&] { return !again->isChecking(); }));
    ASSERT_TRUE(UIDriver::tapText(pos::AboutViewController::kCheckFirmwareTitle));
    ASSERT_TRUE(waitForText("已经是最新的版本"));
    EXPECT_FALSE(UIDriver::isTextVisible("有新版本V01.02.1124\n提高读卡速度"));
}

TEST_F(UpdateCheckTest, ReaderRefusingTheUpdateModeSaysSo) {
    peers->readerHandler()->setFirmwareUpdateRefused(true);
    logInAnsweredWith("1004");
    auto texts = panelTextsUntil([&] { return login->messageText() == FirmwareUpdate::kTextModeRefused; });
    texts.erase(texts.begin(), std::find(texts.begin(), texts.end(), FirmwareUpdate::kTextStart));  // the log-in's own
    EXPECT_EQ(texts, (std::vector<std::string>{"更新终端固件", "下载固件", "进入固件更新模式失败!"}));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
    ASSERT_TRUE(waitFor([&] { return !login->isMessageShown(); }));
    EXPECT_FALSE(Application::shared().idleTimerDisabled);
}

// The reader takes the update mode but its load fails: the failure text, and the package is
// not kept.
TEST_F(UpdateCheckTest, AFailedLoadIntoTheReaderRemovesThePackage) {
    peers->readerDownloads()->addFault(sim::DownloadFault::BadReadyConfirm);
    logInAnsweredWith("1004");
    auto texts = panelTextsUntil([&] { return login->messageText() == FirmwareUpdate::kTextFailed; });
    texts.erase(texts.begin(), std::find(texts.begin(), texts.end(), FirmwareUpdate::kTextStart));  // the log-in's own
    EXPECT_EQ(texts, (std::vector<std::string>{"更新终端固件", "下载固件", "更新固件", "固件更新失败,请重新更新!"}));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
    ASSERT_TRUE(waitFor([&] { return !login->isMessageShown(); }));
}

// Every misbehaviour of the update server ends with the failure text before the reader is
// asked anything; the screen may sleep again and the panel goes. Each one is a case of its own,
// so that CTest's shards spread them.
class UpdateServerScriptTest : public UpdateCheckTest, public ::testing::WithParamInterface<Script> {};

TEST_P(UpdateServerScriptTest, FailsTheFirmwareUpdateBeforeTheReader) {
    const bool askedBefore = peers->readerHandler()->firmwareUpdateRequested();
    update().setScript(GetParam());
    EXPECT_EQ(firmwareUpdateEndingText(update().firmwareURL()), FirmwareUpdate::kTextFailed);
    EXPECT_FALSE(Application::shared().idleTimerDisabled);
    EXPECT_TRUE(waitFor([&] { return !login->isMessageShown(); }));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
    EXPECT_EQ(peers->readerHandler()->firmwareUpdateRequested(), askedBefore);
}

INSTANTIATE_TEST_SUITE_P(Scripts, UpdateServerScriptTest,
                         ::testing::Values(Script::NotFound, Script::EmptyBody, Script::Truncated,
                                           Script::BadPackageHeader, Script::WrongCertificate, Script::NotXml,
                                           Script::PlainLink, Script::Redirect, Script::SlowBody));

// A link that is not https on the update server's host is refused unfetched.
TEST_F(UpdateCheckTest, AFirmwareLinkNotOnTheUpdateServerIsRefusedUnfetched) {
    const bool askedBefore = peers->readerHandler()->firmwareUpdateRequested();
    const size_t asked = update().received().size();
    EXPECT_EQ(firmwareUpdateEndingText("https://localhost:" + std::to_string(update().port()) + "/firmware/R8-V01.02.1124.bin"),
              FirmwareUpdate::kTextFailed);
    EXPECT_EQ(update().received().size(), asked);
    EXPECT_EQ(peers->readerHandler()->firmwareUpdateRequested(), askedBefore);
}

// The log-in's firmware load holds the reader from the log-in's opening of it to the load's
// end: a partner's call during the load is answered once that a trade runs, and the load ends
// whole, its steps on the log-in screen.
TEST_F(UpdateCheckTest, ACallDuringTheLogInsFirmwareLoadIsAnsweredBusyAndTheLoadEndsWhole) {
    partner.install();
    logInUpToTheFirmwareQuestion();
    ASSERT_TRUE(UIDriver::pressAlertButton("确定"));
    ASSERT_TRUE(waitFor([&] { return login->messageText() == FirmwareUpdate::kTextLoad; }));
    const auto answers = partnerCalls("DURING-THE-LOAD");
    ASSERT_EQ(answers.size(), 1u) << "the call was taken during the load";
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_EQ(answers[0].values.at("resultdesc"), pos::PartnerCallIn::kBusy);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());

    std::vector<std::string> ends;
    waitFor([&] {
        const auto text = login->messageText();
        if (text == FirmwareUpdate::kTextDone || text == FirmwareUpdate::kTextFailed) ends.push_back(text);
        return !ends.empty();
    });
    EXPECT_EQ(ends, std::vector<std::string>{FirmwareUpdate::kTextDone});
    EXPECT_EQ(top(), login);
    const auto& served = update().options().firmware.front();
    EXPECT_EQ(peers->readerDownloads()->store().installed(pos::ReaderPackage::kTypeUser),
              sim::FirmwarePackage::partsOf(served.model, served.version)[1]);
    EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the load kept the reader";
    EXPECT_EQ(partner.answers().size(), 1u) << "the call was answered twice";
}

// The operator's own log-in holds the reader from its opening to its sign-in: a partner's call
// while it runs (here while the member system's question waits) is answered once that a trade
// runs, and the log-in goes on to its own sign-in, with no word of a failure the call caused.
TEST_F(UpdateCheckTest, ACallDuringTheOperatorsOwnLogInIsAnsweredBusyAndTheLogInGoesOn) {
    partner.install();
    logInAnsweredWith("1003");
    ASSERT_TRUE(
        waitFor([&] { return login->messageText() == "连接终端" || UIDriver::isTextVisible(kFirmwareQuestion); }));
    const auto answers = partnerCalls("DURING-THE-LOG-IN");
    ASSERT_EQ(answers.size(), 1u) << "the call was taken during the operator's log-in";
    EXPECT_EQ(answers[0].values.at("resultdesc"), pos::PartnerCallIn::kBusy);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_EQ(top(), login) << "the call restarted the log-in";

    ASSERT_TRUE(waitForText(kFirmwareQuestion));
    EXPECT_TRUE(pos::ReaderHold::isHeld()) << "the log-in waits on its question without the reader";
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    ASSERT_TRUE(waitForText("确认交易")) << "the log-in did not reach its sign-in";
    EXPECT_FALSE(UIDriver::isTextVisible("获取终端信息失败"));
    EXPECT_FALSE(UIDriver::isTextVisible("连接设备失败"));
    EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the sign-in kept the reader";
    EXPECT_EQ(partner.answers().size(), 1u) << "the call was answered twice";
}

// A load from the version screen that ends after the operator left the screen still ends the
// session: the log-in screen, which says why.
TEST_F(UpdateCheckTest, AVersionScreenLoadEndingAfterTheScreenWasLeftLogsTheOperatorOut) {
    auto about = chooseTheVersionScreensUpdate();
    ASSERT_TRUE(about);
    // Left in the turn the load started: its steps run on later turns.
    ASSERT_TRUE(pos::ReaderHold::isHeld()) << "the load did not start";
    auto& centre = dynamic_cast<NavigationController&>(*delegate->mainController()->centerViewController());
    centre.popViewController(false);
    ASSERT_NE(top(), about);
    about.reset();
    ASSERT_TRUE(waitFor([&] { return UIDriver::isTextVisible(FirmwareUpdate::kTextDone); }))
        << "the load's end was not told";
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginView>(top()) != nullptr) << "still on " << top()->className();
    EXPECT_FALSE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
}

// A run that ended during a load left its package: the next start removes it and says so.
TEST_F(UpdateCheckTest, ALoadCutByTheAppsEndIsToldAtTheNextStart) {
    Application::shared().reset();
    ASSERT_TRUE(platform::Paths::writePrivateFile(FirmwareUpdate::firmwarePath(), "a package under load"));
    delegate = std::make_shared<pos::AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    EXPECT_TRUE(waitForText(FirmwareUpdate::kTextCutLastTime));
    EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
    ASSERT_TRUE(UIDriver::pressAlertButton("好") || UIDriver::pressAlertButton("确定"));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<LoginView>(top()) != nullptr; }));
    login = std::dynamic_pointer_cast<LoginView>(top());

    // A start after a load that ended says nothing.
    Application::shared().reset();
    delegate = std::make_shared<pos::AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<LoginView>(top()) != nullptr; }));
    login = std::dynamic_pointer_cast<LoginView>(top());
    EXPECT_FALSE(UIDriver::isTextVisible(FirmwareUpdate::kTextCutLastTime));
}
