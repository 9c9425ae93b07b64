#include "app/AppDelegate.h"

#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "app/AppLog.h"
#include "app/FirmwareUpdate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/OfflineRecordUpload.h"
#include "app/OtherScenes.h"
#include "app/PartnerCallIn.h"
#include "app/PartnerCallInAnswer.h"
#include "app/RememberedCredentials.h"
#include "app/ServedPartnerCalls.h"
#include "app/WelcomeView.h"
#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "core/KLEnvUtil.h"
#include "core/WebImageCodec.h"
#include "net/http/MemberSystemManager.h"
#include "platform/app/ObjectStoreStack.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileWriter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/RefusedQPbocRecords.h"
#include "ui/trade/UploadQPbocViewController.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/trade/recharge/TelephoneRechargeTableViewController.h"
#include "ui/trade/repayment/RepaymentScenes.h"
#include "ui/trade/taxi/MongoTexiViewController.h"
#include "ui/trade/transfer/TransferScenes.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/DrawerVisualState.h"
#include "ui/widgets/ModalAlertView.h"

namespace pos {

namespace {

// The JPEG writer writes files only: the bytes go through a private temporary file.
std::optional<platform::Bytes> jpegBytesOf(const platform::Image& image) {
    std::string pattern = (platform::Paths::tmp() / "web-image-XXXXXX").string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return std::nullopt;
    ::close(descriptor);
    const std::filesystem::path file(pattern);
    std::optional<platform::Bytes> bytes;
    if (platform::ImageFileWriter::write(image, file, platform::ImageFileType::JPEG))
        bytes = platform::readFileBytes(file);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return bytes;
}

}  // namespace

AppDelegate::AppDelegate(AppSettings settings)
    : settings_(std::move(settings)), offlineRecordUpload_(std::make_shared<OfflineRecordUpload>()) {}

AppDelegate::~AppDelegate() {
    if (callTimer_) callTimer_->invalidate();
}

AppSettings AppDelegate::currentSettings() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    return delegate ? delegate->settings() : AppSettings{};
}

bool AppDelegate::didFinishLaunching(platform::Application& application) {
    applySettings();
    if (settings_.memberSystemStartsAfresh) RememberedCredentials::standard().forgetPassword();
    const bool firmwareLoadCut = FirmwareUpdate::removeLeftovers();
    (void)RefusedQPbocRecords::dropCardData();  // tried again at the next start when the store cannot be read
    // Downloaded pictures (image answers, the image cache) decode and are kept through the
    // drawing layer.
    WebImageCodec::install([](const platform::Bytes& data) { return platform::Image::fromData(data); }, jpegBytesOf);
    // Screens that other screens open by storyboard identifier.
    UploadQPbocViewController::registerScene();
    TelephoneRechargeTableViewController::registerScenes();
    RazazUdoViewController::registerScenes();
    RepaymentScenes::registerAll();
    MongoTexiViewController::registerScenes();
    OtherScenes::registerAll();
    TransferScenes::registerAll();
    if (KLEnvUtil::systemVersion() >= 7.0f) {
        application.setMinimumBackgroundFetchInterval(platform::Application::fetchIntervalMinimum);
    }
    window_ = std::make_shared<platform::Window>();
    mainController_ = DrawerController::init();
    addBackgroundView();
    mainController_->openDrawerGestureModeMask = OpenDrawerGestureModeNone;
    mainController_->closeDrawerGestureModeMask = CloseDrawerGestureModeNone;
    mainController_->setShowsShadow(false);
    mainController_->setDrawerVisualStateBlock(DrawerVisualState::swingingDoorVisualStateBlock());

    auto navigation = std::make_shared<platform::NavigationController>(std::make_shared<WelcomeView>());
    mainController_->setCenterViewController(navigation);
    window_->setRootViewController(mainController_);
    application.setStatusBarOrientation(platform::InterfaceOrientation::Portrait, false);
    window_->makeKeyAndVisible();
    if (firmwareLoadCut) ModalAlertView::showAlertWithTitle(FirmwareUpdate::kTextCutLastTime);
    return true;
}

void AppDelegate::addBackgroundView() const {
    auto container = mainController_->view();
    platform::Rect frame = window_->bounds();
    const int major = static_cast<int>(KLEnvUtil::systemVersion());
    frame.origin.y = major >= 7 ? 0 : frame.origin.y - 20;
    auto background = std::make_shared<platform::ImageView>(frame);
    background->setContentMode(platform::ContentMode::ScaleAspectFill);
    background->setTag(kBackgroundTag);
    container->addSubview(background);
    container->sendSubviewToBack(background.get());
}

// The payment host's ports and the member system's address; the update and feedback servers
// and the hotline are read by the screens that use them.
void AppDelegate::applySettings() const {
    auto& host = HostSettings::shared();
    host.setAddress(settings_.tradeHost);
    host.setTradePort(settings_.tradePort);
    host.setKeyManagementPort(settings_.kmsPort);
    if (settings_.kmsHost != settings_.tradeHost) {
        AppLog::log().log("the key management host is reached at the trade host's address %s",
                          settings_.tradeHost.c_str());
    }
    if (settings_.memberBaseURL.empty()) return;
    auto url = platform::URL::parse(settings_.memberBaseURL);
    if (!url || url->host().empty()) {
        AppLog::log().log("member system address not understood: %s", settings_.memberBaseURL.c_str());
        return;
    }
    MemberSystemManager::sharedInstance()->setServiceAddress(url->host(), url->port().value_or(80));
}

platform::ObjectStoreStack& AppDelegate::objectStore() {
    if (!objectStore_) {
        objectStore_ =
            std::make_unique<platform::ObjectStoreStack>(kStoreModel, applicationDocumentsDirectory() / kStoreFile);
    }
    return *objectStore_;
}

void AppDelegate::willTerminate(platform::Application&) {
    (void)PartnerCallInAnswer::answerAtQuit();
    saveContext();
    ReaderManager::sharedInstance()->closeAtEnd();
}

void AppDelegate::saveContext() {
    if (objectStore().saveContext()) return;
    const auto error = objectStore().lastError();
    AppLog::log().log("Unresolved error %s; the app goes on without its object store",
                      error ? error->toString().c_str() : "");
}

bool AppDelegate::openURL(platform::Application&, const std::string& url, const std::string& sourceApplication) {
    // The logger writes the call escaped; only its start is shown, however long it is.
    AppLog::log().log("call from %s: %s", platform::Logger::excerpt(sourceApplication).c_str(),
                      platform::Logger::excerpt(url).c_str());
    const auto reading = PartnerCallIn::read(url);
    if (!reading.accepted) {
        AppLog::log().log("the partner's call is refused: %s", platform::Logger::excerpt(reading.description).c_str());
        answerLater(PartnerCallIn::refusalURL(reading, reading.description));
        return true;
    }
    AppLog::log().log("参数MD5验证成功");
    const CallInParameter& call = *reading.accepted;
    const auto earlier = servedPartnerCalls()->find(call);
    if (earlier.served) {
        answerServedAgain(call, earlier.served->answerURL);
        return true;
    }
    if (earlier.unreadable) {
        AppLog::log().log("the partner's call is refused: the calls taken cannot be read");
        answerLater(PartnerCallIn::refusalURL(reading, earlier.busy ? PartnerCallIn::kBusy : PartnerCallIn::kUnproven));
        return true;
    }
    // A call is remembered only for as long as it can be taken: one past that time could run
    // again, and is refused.
    if (const auto late = PartnerCallIn::timeProblem(call, platform::Clock::wallNow())) {
        AppLog::log().log("the partner's call is refused: %s", late->c_str());
        answerLater(PartnerCallIn::refusalURL(reading, *late));
        return true;
    }
    // The call holds the reader from here to its answer: its log-in takes the hold over as it
    // opens the reader, and the main screen keeps it through the call's sign-in and trade.
    if (!GlobleData::sharedInstance()->callinParameter()) callHold_.reset();  // its call is gone
    auto hold = partnerCallBusy() ? std::nullopt : ReaderHold::take();
    if (!hold) {
        answerLater(PartnerCallIn::refusalURL(reading, PartnerCallIn::kBusy));
        return true;
    }
    // A call that cannot be kept as taken could run twice: it is not run at all.
    if (const auto refusal = takeCall(call)) {
        answerLater(PartnerCallIn::refusalURL(reading, *refusal));
        return true;
    }
    callHold_ = std::move(hold);
    GlobleData::sharedInstance()->setCallinParameter(call);
    takenCall_ = call;
    takenAt_ = platform::Clock::now();
    watchCallTime(call);
    restartAtLogin();
    return true;
}

void AppDelegate::watchCallTime(const CallInParameter& call) {
    if (callTimer_) callTimer_->invalidate();
    callTimer_ = platform::Timer::scheduled(
        untilStale(call), false, [this, call](platform::Timer&) { callTimeOver(call); }, platform::RunLoop::main());
}

// The sooner of the wait bound's end and the first whole second past the call's last one (the
// call times are in seconds).
platform::Duration AppDelegate::untilStale(const CallInParameter& call) const {
    platform::Duration wait = takenAt_ + callWaitBound_ - platform::Clock::now();
    if (const auto last = PartnerCallIn::lastStart(call)) {
        const auto wall = std::max(*last - platform::Clock::wallNow(), std::chrono::system_clock::duration::zero()) +
                          std::chrono::seconds(1);
        wait = std::min(wait, std::chrono::duration_cast<platform::Duration>(wall));
    }
    return std::max(wait, platform::Duration::zero());
}

std::optional<std::string> AppDelegate::staleness(const CallInParameter& call) const {
    if (auto late = PartnerCallIn::timeProblem(call, platform::Clock::wallNow())) return late;
    if (takenCall_ == call && platform::Clock::now() >= takenAt_ + callWaitBound_) {
        return std::string(PartnerCallIn::kOperatorAbsent);
    }
    return std::nullopt;
}

std::optional<std::string> AppDelegate::pendingCallStale() {
    const auto call = GlobleData::sharedInstance()->callinParameter();
    if (!call) return std::nullopt;
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    if (delegate) return delegate->staleness(*call);
    return PartnerCallIn::timeProblem(*call, platform::Clock::wallNow());
}

// A call still waiting at the log-in screen (for a reader to be chosen, a password to be typed,
// an update to be decided) is answered; the operator's log-in then goes on as the operator's own.
void AppDelegate::callTimeOver(const CallInParameter& call) {
    if (GlobleData::sharedInstance()->callinParameter() != call || mainScreenInCentre()) return;
    const auto stale = staleness(call);
    if (!stale) {
        watchCallTime(call);  // the timer ran ahead of the wall clock
        return;
    }
    AppLog::log().log("the partner's call is answered: %s", stale->c_str());
    (void)PartnerCallInAnswer::cannotRun(*stale);
}

std::optional<std::string> AppDelegate::takeCall(const CallInParameter& call) {
    switch (servedPartnerCalls()->take(call, PartnerCallInAnswer::notStarted())) {
        case ServedPartnerCalls::Taking::taken: return std::nullopt;
        case ServedPartnerCalls::Taking::full:
            AppLog::log().log("the partner's call could not be kept: too many calls kept");
            return std::string(PartnerCallIn::kTooManyCalls);
        case ServedPartnerCalls::Taking::unproven:
            AppLog::log().log("the partner's call may have been taken in a memory that cannot be read");
            return std::string(PartnerCallIn::kUnproven);
        case ServedPartnerCalls::Taking::notKept: break;
    }
    AppLog::log().log("the partner's call could not be kept");
    return std::string(PartnerCallIn::kNotKept);
}

const std::shared_ptr<ServedPartnerCalls>& AppDelegate::servedPartnerCalls() {
    if (!servedPartnerCalls_) servedPartnerCalls_ = ServedPartnerCalls::standard();
    return servedPartnerCalls_;
}

std::optional<ReaderHold> AppDelegate::handOverCallHold() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    if (!delegate) return std::nullopt;
    return std::exchange(delegate->callHold_, std::nullopt);
}

void AppDelegate::callAnswered() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    if (delegate) delegate->callHold_.reset();
}

std::shared_ptr<ServedPartnerCalls> AppDelegate::currentServedPartnerCalls() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    return delegate ? delegate->servedPartnerCalls() : ServedPartnerCalls::standard();
}

// A call served before gets the answer it got then (one whose trade never started, that nothing
// was done). One taken and never answered (the app stopped during its trade) cannot know its
// outcome: it is answered as unclear. While it is still the pending call, its answer comes
// when it ends.
void AppDelegate::answerServedAgain(const CallInParameter& call, const std::string& answerURL) {
    AppLog::log().log("the partner's call was served before; no second trade");
    if (GlobleData::sharedInstance()->callinParameter() == call) return;
    if (!answerURL.empty()) {
        answerLater(answerURL);
        return;
    }
    CallOutParameter answer;
    answer.result = "2";
    answer.resultdesc = MainView::kUnclearText;
    answer.arg = call.arg;
    const std::string url = PartnerCallIn::answerURL(call.callback, answer);
    if (!servedPartnerCalls()->answered(call, answer)) AppLog::log().log("the partner's answer was not kept");
    answerLater(url);
}

// Busy while another call is pending or any road holds the reader, wherever the operator
// stands: a trade, a firmware load, the operator's own log-in from its opening of the reader.
bool AppDelegate::partnerCallBusy() const {
    if (GlobleData::sharedInstance()->callinParameter()) return true;
    return ReaderHold::isHeld();
}

bool AppDelegate::mainScreenInCentre() const {
    const auto navigation = centreStack();
    if (!navigation || navigation->viewControllers().empty()) return false;
    return std::dynamic_pointer_cast<MainView>(navigation->viewControllers().front()) != nullptr;
}

std::shared_ptr<platform::NavigationController> AppDelegate::centreStack() const {
    if (!mainController_) return nullptr;
    return std::dynamic_pointer_cast<platform::NavigationController>(mainController_->centerViewController());
}

std::shared_ptr<platform::NavigationController> AppDelegate::currentCentreStack() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    return delegate ? delegate->centreStack() : nullptr;
}

// Before the log-in takes their place, the old screens close, topmost first, what they showed
// as their own in windows of their own or on the window (the records' dialogs, a picker's sheet,
// the manager check's busy message), then what they presented (the scan screen and its help,
// alerts shown over the screens, cancelled), and end the editing in them. Only what is shown
// before any screen stands, and a passing prompt, is not closed here: it goes by itself.
void AppDelegate::restartAtLogin() {
    if (!mainController_ || !window_) return;
    mainController_->closeWhatItPresented();
    auto navigation = std::make_shared<platform::NavigationController>(std::make_shared<LoginView>());
    mainController_->setCenterViewController(navigation);
    window_->setRootViewController(mainController_);
}

// The answer goes out after the call has been taken, on a later turn of the main queue.
void AppDelegate::answerLater(const std::optional<std::string>& url) {
    if (!url) return;
    AppLog::log().log("callback:%s", platform::Logger::excerpt(*url).c_str());
    platform::DispatchQueue::main()->async([url = *url] {
        auto& application = platform::Application::shared();
        if (application.canOpenURL(url)) application.openURL(url);
    });
}

void AppDelegate::didEnterBackground(platform::Application&) { offlineRecordUpload_->enterBackground(window_); }

void AppDelegate::performFetch(platform::Application&,
                               std::function<void(platform::BackgroundFetchResult)> completion) {
    offlineRecordUpload_->performFetch(window_, std::move(completion));
}

std::filesystem::path AppDelegate::applicationDocumentsDirectory() { return platform::Paths::documents(); }

}  // namespace pos
