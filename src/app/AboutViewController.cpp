/*
 * Shows the two version texts kept in GlobleData and runs the app and firmware checks from two
 * buttons. Both checks share one UpdateCheck, made at the first press. A link from the firmware
 * check starts a FirmwareUpdate, whose panel calls back here to show text, to start the hide timer
 * and to report that the reader took the firmware. Buttons, callbacks and timer hold the screen
 * weakly, so a late call finds nothing to act on; only firmwareTaken still acts without a screen.
 */
#include "app/AboutViewController.h"

#include "app/FirmwareUpdate.h"
#include "app/UpdateCheck.h"
#include "app/UpdateServerConfig.h"
#include "app/XRMenuViewController.h"
#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "trade/engine/ReaderRoad.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

// Returns the value label, still empty, for the caller to fill; the title label is kept by the
// root alone. The title spans x 20 to 140 and the value 140 to 300.
std::shared_ptr<platform::Label> versionRow(platform::View& root, const std::string& title, double y) {
    auto name = std::make_shared<platform::Label>(platform::Rect(20, y, 120, 30));
    name->setText(title);
    root.addSubview(name);
    auto value = std::make_shared<platform::Label>(platform::Rect(140, y, 160, 30));
    value->setTextAlignment(platform::TextAlignment::Right);
    root.addSubview(value);
    return value;
}

}  // namespace

AboutViewController::AboutViewController() { setTitle("版本信息"); }

AboutViewController::~AboutViewController() {
    if (hideTimer_ && hideTimer_->isValid()) hideTimer_->invalidate();
}

std::weak_ptr<AboutViewController> AboutViewController::weak() {
    return std::static_pointer_cast<AboutViewController>(shared());
}

void AboutViewController::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    // The rows must exist before the texts are set, since buildView creates both labels. A version
    // not known yet shows as an empty text.
    buildView();
    auto global = GlobleData::sharedInstance();
    appVerLabel_->setText(global->login_appver().value_or(""));
    firewareVerLabel_->setText(global->login_hwver().value_or(""));
    initView();
}

void AboutViewController::buildView() {
    view()->setBackgroundColor(platform::Color::whiteColor());
    appVerLabel_ = versionRow(*view(), "手机应用版本", 84);
    firewareVerLabel_ = versionRow(*view(), "设备应用版本", 124);
    addButton(kCheckAppTitle, 184, &AboutViewController::checkAppUpdateAction);
    addButton(kCheckFirmwareTitle, 239, &AboutViewController::checkFirewareUpdateAction);
}

void AboutViewController::addButton(const std::string& title, double y, void (AboutViewController::*action)()) {
    auto button = std::make_shared<platform::Button>(platform::Rect(20, y, 280, 40));
    button->setTitle(title);
    button->setTitleColor(platform::Color::whiteColor());
    button->setBackgroundColor(platform::Color::rgb255(0, 107, 187));
    button->layer()->cornerRadius = 3;
    button->addTarget(
        this,
        [weak = weak(), action](platform::Control&) {
            // The lock keeps the screen alive until the action returns, even if the action takes
            // it off the stack.
            if (auto screen = weak.lock()) ((*screen).*action)();
        },
        platform::TouchUpInside);
    view()->addSubview(button);
}

void AboutViewController::viewWillAppear(bool animated) {
    BaseTradeViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

// False before the first check too, when there is no UpdateCheck yet.
bool AboutViewController::isChecking() const { return check_ && check_->isFetching(); }

void AboutViewController::checkAppUpdateAction() {
    // Whichever button is pressed first makes the object, with the server configuration of that
    // moment; the other button then reuses it.
    if (!check_) check_ = std::make_unique<UpdateCheck>(UpdateServerConfig::current());
    (void)check_->checkApp();
}

void AboutViewController::checkFirewareUpdateAction() {
    if (!check_) check_ = std::make_unique<UpdateCheck>(UpdateServerConfig::current());
    (void)check_->checkFirmware([weak = weak()](const std::string& link) {
        if (auto screen = weak.lock()) screen->updateFirmware(link);
    });
}

void AboutViewController::updateFirmware(const std::string& link) {
    // A link that arrives while a load runs is dropped, so the running load keeps its place in
    // firmware_.
    if (firmware_ && firmware_->isRunning()) return;
    auto weak = this->weak();
    FirmwareUpdate::Panel panel{[weak](const std::string& text) {
                                    if (auto screen = weak.lock()) screen->showMessage(text);
                                },
                                [weak] {
                                    // Hiding is delayed so that the last text can still be read.
                                    if (auto screen = weak.lock()) screen->hideMessageDelay();
                                },
                                [weak] { firmwareTaken(weak); }};
    auto update = std::make_shared<FirmwareUpdate>(UpdateServerConfig::current(), std::move(panel));
    // The new load is stored only once it has started; a refused one is released on return and
    // firmware_ stays as it was.
    if (!update->start(link)) {
        ProgressOverlayCustom::prompt(ReaderRoad::kBusyText);
        return;
    }
    firmware_ = std::move(update);
}

void AboutViewController::hideMessageDelay() {
    // A pending timer is replaced, so the delay counts from the latest call: with calls at 0 and 2
    // seconds the text hides at 5, not at 3.
    if (hideTimer_ && hideTimer_->isValid()) hideTimer_->invalidate();
    hideTimer_ = platform::Timer::scheduled(
        platform::seconds(kHideMessageDelaySeconds), false,
        [weak = weak()](platform::Timer&) {
            if (auto screen = weak.lock()) screen->messageHidden();
        },
        platform::RunLoop::main());
}

// The reader runs new firmware: the session ends, whatever the operator does. Still on this
// screen, the closing text stands with no back button and the session ends as it drops; with
// the screen left, the session ends at once and the log-in screen says why.
void AboutViewController::firmwareTaken(const std::weak_ptr<AboutViewController>& weak) {
    auto screen = weak.lock();
    // A destroyed screen and one without a navigation controller both give null here, and so take
    // the path that ends the session at once.
    auto* stack = screen ? screen->navigationController() : nullptr;
    if (stack && stack->topViewController() == screen) {
        // Only marks the end of the session; messageHidden carries it out when the hide timer
        // fires.
        screen->logInAgain_ = true;
        screen->navigationItem()->setHidesBackButton(true);
        return;
    }
    XRMenuViewController::endSession({});
    ModalAlertView::showAlertWithTitle(FirmwareUpdate::kTextDone);
}

// The reader runs its new firmware once the closing text said to log in again: the session
// ends on a new log-in screen, as a log-out ends it.
void AboutViewController::messageHidden() {
    hideMessage();
    if (!logInAgain_) return;
    // Cleared first, so that a later hide cannot end the session a second time.
    logInAgain_ = false;
    std::weak_ptr<platform::ViewController> navigation;
    // Without a navigation controller the pointer stays empty, and the session is ended all the
    // same.
    if (auto* stack = navigationController()) navigation = stack->shared();
    XRMenuViewController::endSession(navigation);
}

}  // namespace pos
