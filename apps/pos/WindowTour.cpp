#include "apps/pos/WindowTour.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/AboutViewController.h"
#include "app/AppDelegate.h"
#include "app/BizView.h"
#include "app/FirmwareUpdate.h"
#include "app/MainView.h"
#include "app/ModifyPsw.h"
#include "app/OfflineRecordUpload.h"
#include "app/ProductsView.h"
#include "app/UpdateCheck.h"
#include "apps/pos/CameraCodes.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "apps/pos/Tour.h"
#include "apps/pos/TourScreens.h"
#include "apps/pos/TourWatchdog.h"
#include "apps/pos/WindowDriver.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainLoopWatchdog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "signature/SignView.h"
#include "trade/engine/QPbocRecordCount.h"
#include "sim/feedback/FeedbackService.h"
#include "sim/host/PaymentHost.h"
#include "sim/support/TestCards.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/ServiceConfirmTableViewController.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradsRecordCell.h"
#include "ui/trade/TradsView.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/trade/recharge/TelephoneRechargeTableViewController.h"
#include "ui/trade/repayment/IssueTableViewCell.h"
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"
#include "ui/trade/repayment/RepaymentViewController.h"
#include "ui/trade/taxi/MongoTexiViewController.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/TransferConfirmScreen.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/GlassView.h"
#include "ui/widgets/SideMenuViewController.h"

namespace pos {

namespace {

using namespace tour_screens;
using platform::DesktopWindow;
using platform::UIDriver;
using Key = DesktopWindow::Key;

constexpr const char* kUser = "13800000001";
constexpr const char* kPassword = "123456";
constexpr const char* kManagerPassword = "888888";
constexpr const char* kWrongManagerPassword = "111111";
constexpr const char* kReaderName = "R8-EMU-0001";
constexpr const char* kSignatureDone = "确认签名";
constexpr const char* kStripe = "刷卡 (磁条)";
constexpr const char* kRemoveCard = "取出卡片";
constexpr const char* kTypePin = "输入密码 123456";
constexpr const char* kChip = "插卡 (芯片)";
constexpr const char* kContactless = "挥卡 (非接)";
constexpr const char* kNewPassword = "654321";
constexpr const char* kSignOnReader = "签名: 读卡器";
constexpr const char* kSignOnPhone = "签名: 手机";
constexpr const char* kNoCode = "镜头: 无";
constexpr const char* kWrongPin = "654321";
constexpr const char* kFeedbackText = "收银很顺利";
constexpr const char* kFeedbackPhone = "13800138000";
constexpr const char* kReceiptPhone = Tour::kReceiptPhone;
constexpr const char* kTransferPayee = Tour::kTransferPayee;
constexpr const char* kTransferPayerID = Tour::kTransferPayerID;

// A test card's label as a picture's name.
std::string cardStepName(const std::string& label) {
    if (label == "挂失") return "lost";
    if (label == "过期") return "expired";
    return "low-balance";
}

// The steps whose screen moves by design while nothing else happens: the forms whose card
// button plays the swipe hint while it is on screen. Every other screen comes to rest.
bool movesAtRest(const std::string& step) {
    for (const char* moving : {"transfer-payee", "transfer-payer-keyboard", "transfer-payer", "repayment-form"})
        if (step == moving) return true;
    return false;
}

// A dialog's frosted glass blurs what stands under it afresh every frame while it shows.
bool glassOnScreen() { return UIDriver::findFirst<GlassView>() != nullptr; }

}  // namespace

WindowTour::WindowTour(EmbeddedPeers& peers, ControlStrip& strip, AppSettings settings, std::filesystem::path folder,
                       std::string leg)
    : peers_(peers), strip_(strip), settings_(std::move(settings)), folder_(std::move(folder)), leg_(std::move(leg)) {}

WindowTour::~WindowTour() = default;

int WindowTour::run() {
    Tour::preparePictureFolder(folder_);
    auto& application = platform::Application::shared();
    window_ = DesktopWindow::open(kPictureScale);
    if (!window_) {
        std::fprintf(stderr, "tour: no display for the window (run it under a display or Xvfb)\n");
        return 1;
    }
    driver_ = std::make_unique<WindowDriver>(*window_, kStepTimeout);
    delegate_ = std::make_shared<AppDelegate>(settings_);
    application.setDelegate(delegate_);
    application.launch();
    window_->start([] { platform::RunLoop::main()->stop(); });
    // The launch ends with the first frame shown, as a phone's does. Its drawing is the first
    // to ask the fonts of the first screen (the font configuration sorted once per face and
    // size), seconds of work on a machine whose cores are shared.
    window_->presentFrame();
    // The loop is watched from its start: the launch before it (the home's files made, the
    // first screen built and drawn) is bounded by the first step's time-out, as a phone bounds
    // a launch apart from the freezes a person sees once the app runs.
    watchdog_ = startTourWatchdog();
    bool walked = false;
    platform::Thread walker("WindowTour", [&] {
        walked = walk();
        platform::DispatchQueue::main()->async([] { platform::RunLoop::main()->stop(); });
    });
    platform::RunLoop::main()->run();
    {
        // A loop stopped by the program's end leaves the walker to see it at its next step;
        // the main thread waits for that, not for the app's work.
        platform::MainLoopWatchdog::Pause waitingForTheWalker(*watchdog_);
        walker.join();
    }
    // A signal stops the loop: the walk ended at its next step, as the app would.
    if (!walked && driver_->stopped()) say("stopped when asked, after " + std::to_string(seen_.size()) + " steps");
    printLongestStall(*watchdog_);
    watchdog_.reset();
    window_->stop();
    application.terminate();
    window_.reset();
    std::printf("tour: %zu steps in the window, %s\n", seen_.size(), walked ? "every step seen" : "stopped early");
    std::fflush(stdout);
    return walked ? 0 : 1;
}

// The legs in the order the whole walk takes them. Each starts where the opening leaves the
// app (signed in, on the main screen, the strip's normal card) and walks whatever earlier state
// it needs (the sale it voids, the records it lists) itself.
const std::vector<WindowTour::Leg>& WindowTour::legs() {
    static const std::vector<Leg> all{
        {"void", &WindowTour::saleAndVoid},
        {"refund", &WindowTour::chipSaleAndRefund},
        {"cards", &WindowTour::testCards},
        {"transfer", &WindowTour::transferAndTopUps},
        {"bills", &WindowTour::bills},
        {"menus", &WindowTour::menusAndPassword},
    };
    return all;
}

std::vector<std::string> WindowTour::legNames() {
    std::vector<std::string> names;
    for (const auto& leg : legs()) names.emplace_back(leg.name);
    return names;
}

bool WindowTour::walk() {
    if (!logIn(kPassword) || !chooseReader()) return false;
    for (const auto& leg : legs())
        if ((leg_.empty() || leg_ == leg.name) && !(this->*leg.walk)()) return false;
    return true;
}

void WindowTour::say(const std::string& line) const {
    std::printf("tour: %s\n", line.c_str());
    std::fflush(stdout);
}

std::string WindowTour::screenName() const { return driver_->onMain<std::string>(frontScreenName); }

// Waits until the step's screen shows, then writes the window's picture as NN-name.png.
bool WindowTour::step(const std::string& name, const std::function<bool()>& reached) {
    watchdog_->setActivity("step " + name + " (waiting on " + screenName() + ")");
    if (!driver_->waitUntil(reached)) {
        if (driver_->stopped()) return false;  // run() says so
        say("step " + name + " not reached; the screen in front is " + screenName());
        (void)driver_->picture(folder_ / ("not-reached-" + name + ".png"));
        return false;
    }
    watchdog_->setActivity("step " + name + " on " + screenName());
    // A screen mid-animation is taken where the animation ends; one that moves by itself is
    // taken as it stands once the bound is up.
    if (!driver_->animationsSettle(kAnimationBound) && !movesAtRest(name))
        say(name + " still animating; pictured as it stands");
    char number[8];
    std::snprintf(number, sizeof number, "%02zu-", seen_.size() + 1);
    const auto path = folder_ / (number + name + ".png");
    if (!driver_->picture(path)) {
        say("no picture for " + name);
        return false;
    }
    seen_.push_back(name);
    say(path.filename().string());
    if (movesAtRest(name) || driver_->onMain<bool>(glassOnScreen)) return true;
    return restsAfter("step " + name + " on " + screenName());
}

bool WindowTour::logIn(const std::string& password) {
    if (!step("login", [] { return frontIs("LoginView") && textInputs().size() >= 2; })) return false;
    // Whatever the fields hold from before is cleared first, as a person would.
    for (std::size_t field = 0; field < 2; ++field) {
        if (!driver_->click([field] { return textInputs().at(field); })) return false;
        for (int i = 0; i < 12; ++i) driver_->press(Key::Backspace);
    }
    if (!driver_->click([] { return textInputs().at(0); })) return false;
    driver_->type(kUser);
    driver_->press(Key::Return);
    driver_->type(password);
    driver_->press(Key::Return);
    if (!step("login-typed", [] { return true; })) return false;
    return driver_->clickText("登录");
}

bool WindowTour::chooseReader() {
    if (!step("reader-chooser", [] { return UIDriver::isTextVisible(kReaderName); })) return false;
    return driver_->clickText(kReaderName) && signInResult();
}

// The sign-in's result (after a log-out the app signs in with the reader it knows).
bool WindowTour::signInResult() {
    if (!step("signin-result", [] { return frontIs("ResultView"); })) return false;
    return driver_->clickText(ResultView::kBackTitle);
}

// A sale signed on the phone, voided from the records.
bool WindowTour::saleAndVoid() {
    // The phone takes this signature.
    if (driver_->onMain<bool>([this] { return strip_.readerSigns(); }) && !driver_->clickStrip(kSignOnReader))
        return false;
    if (!sell("sale", kStripe, true) || !showTab(MainView::kTradsTab)) return false;
    if (!step("records", [] { return UIDriver::findFirst<TradsRecordCell>() != nullptr; })) return false;
    return managerPassword("撤消", "void");
}

// A sale of 12.34 typed on the desktop keyboard and paid with the card presented as said:
// approved and booked, or declined with nothing paid.
bool WindowTour::sell(const std::string& name, const char* presentation, bool approved, const std::string& pinKeys) {
    if (!showTab(MainView::kPayTab) || !step(name + "-keypad", [this] { return mainInFront(delegate_); })) return false;
    const auto paidBefore = paidOnCard();
    driver_->type("1234");
    if (!step(name + "-amount", [] { return UIDriver::isTextVisible("￥ 12.34") || UIDriver::isTextVisible("12.34"); }))
        return false;
    if (!driver_->click([this]() -> std::shared_ptr<platform::View> {
            auto main = mainScreen(delegate_);
            return main && main->payVC() ? main->payVC()->payBtn() : nullptr;
        }))
        return false;
    if (!driver_->clickStrip(presentation)) return false;
    if (!answerPromptsUntilResult(name + "-result", pinKeys)) return false;
    const bool saidApproved = driver_->onMain<bool>([] {
        auto result = std::dynamic_pointer_cast<ResultView>(frontScreen());
        return result && result->tradeResult().returnCode == std::optional<std::string>(ResultView::kApprovedCode);
    });
    if (saidApproved != approved || (peers_.paymentHost() && paidOnCard() - paidBefore != (approved ? 1234 : 0))) {
        say("the sale " + name + " was " + (saidApproved ? "approved" : "declined") + ", against the walk's card");
        return false;
    }
    return driver_->clickText(ResultView::kBackTitle) && driver_->clickStrip(kRemoveCard);
}

// A contactless sale and the strip's PIN key pressed after it, then the README's other test
// cards and a wrong PIN: each of those sales is declined and nothing is paid (the wrong PIN's
// sale shows that the PIN key left no PIN behind).
bool WindowTour::testCards() {
    const auto newestBefore = newestRecord();
    if (!sell("contactless-sale", kContactless, true) || !pinKeyNotAsked() || !uploadOfflineRecords() ||
        !records("records-after-contactless", newestBefore))
        return false;
    if (!sell("wrong-pin", kStripe, false, kWrongPin)) return false;
    for (const char* card : {"挂失", "过期", "余额10元"}) {
        const auto shown = driver_->onMain<std::string>([this] { return "卡: " + ControlStrip::cardLabel(strip_.chosenCard()); });
        if (!driver_->clickStrip(shown)) return false;
        if (driver_->onMain<std::string>([this] { return ControlStrip::cardLabel(strip_.chosenCard()); }) != card) return false;
        if (!sell(std::string("card-") + cardStepName(card), kStripe, false)) return false;
    }
    // Round again to the normal card.
    return driver_->clickStrip("卡: 余额10元");
}

bool WindowTour::pinKeyNotAsked() {
    if (!driver_->clickStrip(kTypePin)) return false;
    return step("pin-key-not-asked", [this] {
        const auto lines = strip_.statusLines();
        return std::find(lines.begin(), lines.end(), ControlStrip::kPinNotAsked) != lines.end();
    });
}

// Answers what the trade asks of the cardholder and the phone (the PIN on the reader, the
// signature on the phone and its confirmation, no receipt) until its result shows.
bool WindowTour::answerPromptsUntilResult(const std::string& resultStep, const std::string& pinKeys) {
    bool pinTyped = false;
    for (int prompts = 0; prompts < 8; ++prompts) {
        std::string shown;
        const bool seen = driver_->waitUntil([&] {
            for (const char* name : {"ResultView", "SignView", "ConfirmView", "SmsView"})
                if (frontIs(name)) shown = name;
            return !shown.empty() || (!pinTyped && peers_.readerHandler() && peers_.readerHandler()->awaitsPin());
        });
        if (!seen) {
            say("the trade stopped on " + screenName());
            return false;
        }
        if (shown.empty()) {
            pinTyped = true;
            if (pinKeys.empty()) {
                if (!driver_->clickStrip(kTypePin)) return false;
            } else {
                // Typed on the desktop keyboard, as a cardholder keys it on the reader.
                driver_->type(pinKeys);
                driver_->press(Key::Return);
            }
            continue;
        }
        if (shown == "ResultView") return step(resultStep, [] { return true; });
        if (shown == "SignView") {
            if (!signOnPhone()) return false;
        } else if (shown == "ConfirmView") {
            if (!restsAfter("the trade's confirmation came") || !driver_->clickText(ConfirmView::kConfirmTitle))
                return false;
        } else if (!restsAfter("the receipt's prompt came") || !driver_->clickText(SmsView::kDeclineTitle)) {
            return false;
        }
        if (!driver_->waitUntil([&] { return !frontIs(shown); })) return false;
    }
    return false;
}

int64_t WindowTour::paidOnCard() const {
    auto* host = peers_.paymentHost();
    return host ? host->journal().netDebit(sim::TestCards::normal().pan) : 0;
}

bool WindowTour::signOnPhone() {
    auto palette = driver_->onMain<std::optional<platform::Rect>>([]() -> std::optional<platform::Rect> {
        auto sign = std::dynamic_pointer_cast<SignView>(frontScreen());
        if (!sign || !sign->palette()) return std::nullopt;
        auto where = DesktopWindow::touchPointOf(*sign->palette());
        if (!where) return std::nullopt;
        const auto frame = sign->palette()->bounds();
        return platform::Rect(where->x - frame.width() / 2, where->y - frame.height() / 2, frame.width(), frame.height());
    });
    if (!palette) return false;
    std::vector<platform::Point> path;
    for (int i = 0; i <= 10; ++i) {
        const double t = i / 10.0;
        path.push_back({palette->minX() + 60 + (palette->width() - 120) * t,
                        palette->midY() - 30 + 60 * t * t});
    }
    driver_->drag(path);
    if (!step("signature", [] { return true; })) return false;
    return driver_->clickText(kSignatureDone);
}

bool WindowTour::showTab(int type) {
    if (!driver_->click([this, type]() -> std::shared_ptr<platform::View> {
            auto main = mainScreen(delegate_);
            return main ? main->tabButton(type) : nullptr;
        }))
        return false;
    return driver_->waitUntil([this, type] {
        auto main = mainScreen(delegate_);
        return main && main->currentType() == type && mainInFront(delegate_);
    });
}

// The manager's password asked before a void or refund: a wrong one is refused with the
// member system's word, the right one starts the card trade, which ends in its result.
bool WindowTour::managerPassword(const std::string& action, const std::string& stepName) {
    const std::string dialogTitle = action == "撤消" ? "撤销交易信息" : "退货信息";
    for (const char* password : {kWrongManagerPassword, kManagerPassword}) {
        const bool right = std::string(password) == kManagerPassword;
        if (!openRecord(action) || !driver_->click([&] { return actionButton(action); })) return false;
        if (!step(stepName + (right ? "-manager" : "-manager-wrong"),
                  [&] { return UIDriver::isTextVisible(dialogTitle) && focusedInput(); }))
            return false;
        // The refund's amount field is first: the password is the next field.
        if (action != "撤消") driver_->press(Key::Tab);
        driver_->type(password);
        if (!step(stepName + (right ? "-manager-typed" : "-manager-wrong-typed"), [] { return true; })) return false;
        if (!driver_->clickText("确定")) return false;
        if (right) break;
        if (!step(stepName + "-refused", [] { return UIDriver::isTextVisible("密码错误"); })) return false;
        if (!doubleClickRefusal(dialogTitle) || !restsAfter("the manager's password prompt and its refusal"))
            return false;
    }
    if (!driver_->clickStrip(kStripe)) return false;
    if (!answerPromptsUntilResult(stepName + "-result")) return false;
    const bool approved = driver_->onMain<bool>([] {
        auto result = std::dynamic_pointer_cast<ResultView>(frontScreen());
        return result && result->tradeResult().returnCode == std::optional<std::string>(ResultView::kApprovedCode);
    });
    if (!approved) {
        say("the " + stepName + " was not approved");
        return false;
    }
    return driver_->clickText(ResultView::kBackTitle) && driver_->clickStrip(kRemoveCard) &&
           restsAfter("the " + stepName + " and its busy overlay");
}

// Opens the records of the list from the top, one after another, until one offers the action
// (a voided sale offers neither a void nor a refund).
bool WindowTour::openRecord(const std::string& action) {
    if (!driver_->waitUntil([this] { return mainInFront(delegate_); })) return false;
    // A record left open offers its actions still.
    if (driver_->waitUntil([&] { return actionButton(action) != nullptr; }, std::chrono::milliseconds(500)))
        return step("record-open", [] { return true; });
    for (std::size_t row = 0; row < 6; ++row) {
        if (!driver_->click([row] { return clickableCells<TradsRecordCell>(row); })) return false;
        if (driver_->waitUntil([&] { return actionButton(action) != nullptr; }, std::chrono::milliseconds(1500)))
            return step("record-open", [] { return true; });
    }
    say("no record offers " + action);
    return false;
}

bool WindowTour::clickAlertButton() {
    return driver_->click([]() -> std::shared_ptr<platform::View> {
        auto windows = UIDriver::windowsTopFirst();
        return windows.empty() ? nullptr : UIDriver::findFirst<platform::Button>(windows.front().get());
    });
}

bool WindowTour::doubleClickRefusal(const std::string& dialogTitle) {
    // Where the open record's print button stands: a click reaching the list under the alert
    // opens another record or closes this one, and moves it.
    const auto openRecordAt = [this] {
        return driver_->onMain<std::optional<double>>([]() -> std::optional<double> {
            for (auto& view : UIDriver::findAllByText("打印"))
                if (dynamic_cast<platform::Button*>(view.get())) return view->convertPointTo({0, 0}, nullptr).y;
            return std::nullopt;
        });
    };
    const auto slipsBefore = printedSlips();
    const auto recordBefore = openRecordAt();
    if (!driver_->doubleClick([]() -> std::shared_ptr<platform::View> {
            auto windows = UIDriver::windowsTopFirst();
            return windows.empty() ? nullptr : UIDriver::findFirst<platform::Button>(windows.front().get());
        }))
        return false;
    if (!restsAfter("the refusal double-clicked")) return false;
    if (printedSlips() != slipsBefore || openRecordAt() != recordBefore || driver_->isTextVisible(dialogTitle) ||
        driver_->isTextVisible("密码错误")) {
        say("the second click on the closing refusal reached the records under it");
        return false;
    }
    return step("refusal-double-clicked", [] { return true; });
}

// A sale by chip and signed on the reader, listed at the top of the records, refunded, and
// its slip printed again.
bool WindowTour::chipSaleAndRefund() {
    if (!driver_->onMain<bool>([this] { return strip_.readerSigns(); }) && !driver_->clickStrip(kSignOnPhone))
        return false;
    const auto newestBefore = newestRecord();
    if (!sell("chip-sale", kChip, true) || !records("records-after-chip-sale", newestBefore)) return false;
    return managerPassword("退货", "refund") && reprint();
}

// A slip printed again on the reader's printer from a record.
bool WindowTour::reprint() {
    if (!showTab(MainView::kTradsTab)) return false;
    const auto slipsBefore = printedSlips();
    if (!openRecord("打印") || !driver_->click([] { return actionButton("打印"); })) return false;
    return step("reprint", [&] { return printedSlips() > slipsBefore; });
}

std::size_t WindowTour::printedSlips() const {
    return peers_.readerHandler() ? peers_.readerHandler()->printedSlipCount() : 0;
}

// From the laboratory form, its scan screen: left with its Cancel, then with Esc, then a code
// held up to the camera with the strip is read into the form.
bool WindowTour::scanLaboratoryCode() {
    const auto scanButton = []() -> std::shared_ptr<platform::View> {
        auto form = std::dynamic_pointer_cast<RazazUdoViewController>(frontScreen());
        return form && frontIs("RazazUdoViewController") ? form->scanButton() : nullptr;
    };
    if (!driver_->click(scanButton) ||
        !step("scan-screen", [] { return frontIs("ScanViewController") && !platform::Keyboard::isVisible(); }))
        return false;
    if (!driver_->click(leftButtonOf<platform::Toolbar>)) return false;
    if (!step("scan-cancelled", [] { return frontIs("RazazUdoViewController"); })) return false;
    // Esc, the desktop's way back, leaves it as its Cancel does.
    if (!driver_->click(scanButton) || !driver_->waitUntil([] { return frontIs("ScanViewController"); })) return false;
    driver_->press(Key::Escape);
    if (!step("scan-left-with-esc", [] { return frontIs("RazazUdoViewController"); })) return false;
    if (!driver_->click(scanButton) || !driver_->waitUntil([] { return frontIs("ScanViewController"); })) return false;
    if (!driver_->clickStrip(kNoCode)) return false;
    if (!step("scan-read", [] {
            auto form = std::dynamic_pointer_cast<RazazUdoViewController>(frontScreen());
            return form && frontIs("RazazUdoViewController") &&
                   form->field(RazazUdoViewController::kCodeTag)->text() == CameraCodes::kLaboratoryOrder;
        }))
        return false;
    // The other pictures in turn, and the camera is left filming the bare desk.
    while (!driver_->onMain<bool>([this] { return strip_.cameraLabel() == "无"; }))
        if (!driver_->clickStrip("镜头: " + driver_->onMain<std::string>([this] { return strip_.cameraLabel(); })))
            return false;
    return true;
}

// The side menu's password change: the old password, the new one twice and "确定"; the app
// says so and goes back to the log-in screen.
bool WindowTour::changePassword(const std::string& from, const std::string& to) {
    if (!openMenuEntry("修改密码", "ModifyPsw", "password-change")) return false;
    for (const auto& [field, text] : {std::pair<std::size_t, std::string>{0, from}, {1, to}, {2, to}}) {
        if (!driver_->click([field = field]() -> std::shared_ptr<platform::View> {
                auto inputs = textInputs();
                return field < inputs.size() ? inputs[field] : nullptr;
            }))
            return false;
        driver_->type(text);
    }
    if (!step("password-change-typed", [] { return true; }) || !driver_->clickText("确定")) return false;
    if (!step("password-changed", [] { return UIDriver::isTextVisible(ModifyPsw::kChanged); })) return false;
    return clickAlertButton();
}

bool WindowTour::summary() { return showTab(MainView::kBizTab) && step("summary", [] { return true; }); }

// The side menu's screens, each left by its back button: settings, version, and help with the
// feedback typed and sent.
bool WindowTour::menuScreens() {
    return openMenuEntry("参数设置", "SettingsTableViewController", "settings") && backToMain() &&
           openMenuEntry("版本信息", "AboutViewController", "about") && updateChecks() && backToMain() &&
           openMenuEntry("需要帮助", "HelpTableViewController", "help") && feedback() && backToMain();
}

// The summary and the side menu's screens (the firmware updated on the version screen, and the
// log-in it asks for), then a password change, a log-in with the new password, the version
// screen after the update, and the password changed back.
bool WindowTour::menusAndPassword() {
    return summary() && menuScreens() && changePassword(kPassword, kNewPassword) && logIn(kNewPassword) &&
           signInResult() && summary() && versionAfterUpdate() && changePassword(kNewPassword, kPassword);
}

bool WindowTour::openMenuEntry(const std::string& title, const std::string& className, const std::string& stepName) {
    if (!driver_->click([this]() -> std::shared_ptr<platform::View> {
            auto main = mainScreen(delegate_);
            auto side = main ? std::dynamic_pointer_cast<SideMenuViewController>(main->bizVC()) : nullptr;
            auto biz = side ? std::dynamic_pointer_cast<BizView>(side->mainViewController()) : nullptr;
            return biz ? biz->menuButton() : nullptr;
        }))
        return false;
    if (!step(stepName + "-menu", [&] { return UIDriver::isTextVisible(title); })) return false;
    if (!driver_->clickText(title)) return false;
    return step(stepName, [&] { return frontIs(className); });
}

bool WindowTour::feedback() {
    if (!driver_->clickText("意见反馈")) return false;
    if (!step("feedback", [] { return frontIs("SuggestionViewController") && textInputs().size() >= 2; })) return false;
    // The advice first, then the phone number, each clicked and typed as a person does.
    for (const auto& [index, text] : {std::pair<std::size_t, const char*>{0, kFeedbackText}, {1, kFeedbackPhone}}) {
        if (!driver_->click([index = index]() -> std::shared_ptr<platform::View> {
                auto inputs = textInputs();
                return index < inputs.size() ? inputs[index] : nullptr;
            }))
            return false;
        driver_->type(text);
    }
    if (!step("feedback-typed", [] { return UIDriver::isTextVisible(kFeedbackText); })) return false;
    const auto before = peers_.feedbackService() ? peers_.feedbackService()->received().size() : 0;
    if (!driver_->clickText("提交")) return false;
    return step("feedback-sent", [&] {
        auto* service = peers_.feedbackService();
        return frontIs("HelpTableViewController") && (!service || service->received().size() > before);
    });
}

// Back to the main screen through the navigation bar's back button, as many times as it takes.
bool WindowTour::backToMain() {
    for (int screens = 0; screens < 4; ++screens) {
        if (driver_->onMain<bool>([this] { return mainInFront(delegate_); })) return true;
        const auto before = screenName();
        if (!driver_->click(leftButtonOf<platform::NavigationBar>)) break;
        // The screen below has come in once it has appeared.
        (void)driver_->waitUntil([&] {
            const auto now = frontScreenName();
            return mainInFront(delegate_) || (now != before && frontIs(now));
        });
    }
    if (driver_->waitUntil([this] { return mainInFront(delegate_); })) return true;
    say("no way back to the main screen from " + screenName());
    (void)driver_->picture(folder_ / "not-reached-main.png");
    return false;
}

// The reader keeps a contactless sale as an offline record, which the app uploads while it is
// in the background: the strip sends it there and, once the upload's busy overlay is gone,
// back to the front.
bool WindowTour::uploadOfflineRecords() {
    const auto stripShows = [this](const char* title) {
        return driver_->waitUntil([this, title] { return window_->stripButtonCentre(title).has_value(); });
    };
    if (!stripShows("进入后台") || !driver_->clickStrip("进入后台") || !stripShows("回到前台")) {
        say("the strip does not send the app to the background");
        return false;
    }
    // The upload has ended once no contactless record is left stored on the phone.
    const auto storedRecords = [] { return pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(); };
    if (!step("background-upload", [this, storedRecords] {
            auto upload = delegate_->offlineRecordUpload();
            return (!upload || !upload->isRunning()) && storedRecords() == 0;
        }))
        return false;
    if (!driver_->clickStrip("回到前台") || !stripShows("进入后台")) {
        say("the strip does not bring the app back to the front");
        return false;
    }
    return true;
}

// ---- the services of the products tab ----

bool WindowTour::fill(const WindowDriver::ViewFinder& field, const std::string& text) {
    if (!driver_->click(field)) return false;
    driver_->type(text);
    return true;
}

// Left alone once a screen or a dialog has come to rest, the main loop sleeps: a refresh or
// timer left running (by a view under the screen, or a dialog that closed) turns it every
// frame for good.
bool WindowTour::restsAfter(const std::string& what) const {
    std::uint64_t turned = 0;
    if (driver_->comesToRest(turned)) return true;
    if (driver_->stopped()) return false;
    say("after " + what + " the main loop still turns " + std::to_string(turned) + " times a second");
    return false;
}

// Return closes the keyboard from a form's last field; a field that moves on takes one more.
bool WindowTour::closeKeyboard() {
    for (int presses = 0; presses < 4; ++presses) {
        if (driver_->waitUntil([] { return !platform::Keyboard::isVisible(); }, std::chrono::milliseconds(600)))
            return true;
        driver_->press(Key::Return);
    }
    if (driver_->waitUntil([] { return !platform::Keyboard::isVisible(); }, std::chrono::milliseconds(2000))) return true;
    say("the keyboard stays up on " + screenName());
    return false;
}

bool WindowTour::openProduct(int tag, const std::string& className) {
    if (!backToMain() || !showTab(MainView::kProductsTab)) return false;
    if (!driver_->click([tag] { return UIDriver::findByTag(tag); })) return false;
    return driver_->waitUntil([&] { return frontIs(className); });
}

// Starts the card trade with the button, presents the normal card by stripe and answers the
// prompts up to the result, which must be approved and (unless the same card is also credited)
// have taken money from the card.
bool WindowTour::payService(const std::string& resultStep, const WindowDriver::ViewFinder& start, bool debitsCard) {
    const auto paidBefore = paidOnCard();
    if (!driver_->click(start) || !driver_->clickStrip(kStripe)) return false;
    if (!answerPromptsUntilResult(resultStep)) return false;
    const bool approved = driver_->onMain<bool>([] {
        auto result = std::dynamic_pointer_cast<ResultView>(frontScreen());
        return result && result->tradeResult().returnCode == std::optional<std::string>(ResultView::kApprovedCode);
    });
    if (!approved || (debitsCard && peers_.paymentHost() && paidOnCard() <= paidBefore)) {
        say(resultStep + (approved ? ": nothing was taken from the card" : ": the trade was not approved"));
        return false;
    }
    return driver_->clickText(ResultView::kBackTitle) && driver_->clickStrip(kRemoveCard) && backToMain();
}

bool WindowTour::transferAndTopUps() {
    return transfer() && topUp(ProductsView::kRechargeTag, "TelephoneRechargeTableViewController", "topup") &&
           topUp(ProductsView::kRecharge2Tag, "TelephoneRecharge2TableViewController", "topup2");
}

bool WindowTour::bills() { return repay() && payTaxiFare() && payLaboratoryBill(); }

// A transfer of 12.34 from the normal card (read by the reader) to a card whose number is typed.
bool WindowTour::transfer() {
    using Payee = TransferInViewController;
    using Payer = PrivateTransferOutViewController;
    if (!openProduct(ProductsView::kSuperTransferTag, "TransferInViewController")) return false;
    if (!fill(partOf<Payee>([](Payee& s) -> std::shared_ptr<platform::View> { return s.visibleField(Payee::kCardTag); }),
              kTransferPayee) ||
        !fill(partOf<Payee>([](Payee& s) -> std::shared_ptr<platform::View> { return s.visibleField(Payee::kNameTag); }),
              "李四"))
        return false;
    if (!step("transfer-payee", [] { return UIDriver::isTextVisible("李四"); }) || !closeKeyboard()) return false;
    if (!driver_->click(partOf<Payee>([](Payee& s) -> std::shared_ptr<platform::View> { return s.nextButton(); })) ||
        !driver_->waitUntil([] { return frontIs("PrivateTransferOutViewController"); }))
        return false;
    const auto payerField = [](TransferPayerForm::Field field) {
        return partOf<Payer>([field](Payer& s) -> std::shared_ptr<platform::View> { return s.visibleField(field); });
    };
    if (!fill(payerField(TransferPayerForm::Field::PersonID), kTransferPayerID)) return false;
    // The payer's card is read by the reader.
    if (!driver_->click(partOf<Payer>([](Payer& s) -> std::shared_ptr<platform::View> {
            auto cell = UIDriver::findFirst<GetCardNOTableViewCell>(s.view().get());
            return cell ? cell->imageButton() : nullptr;
        })) ||
        !driver_->clickStrip(kStripe))
        return false;
    // The card stays in the reader: the transfer reads the tracks of that swipe when it runs,
    // at once after its start, before any click could present the card again.
    if (!driver_->waitUntil([] {
            auto payer = std::dynamic_pointer_cast<Payer>(frontScreen());
            return payer && payer->entry(TransferPayerForm::Field::Card).valid;
        }))
        return false;
    if (!fill(payerField(TransferPayerForm::Field::Name), "张三") ||
        !fill(payerField(TransferPayerForm::Field::Phone), kReceiptPhone) ||
        !fill(payerField(TransferPayerForm::Field::Amount), "1234"))
        return false;
    if (!step("transfer-payer-keyboard", [] {
            auto payer = std::dynamic_pointer_cast<Payer>(frontScreen());
            return payer && platform::Keyboard::isVisible() && payer->nextButton()->isEnabled();
        }))
        return false;
    if (!closeKeyboard() || !step("transfer-payer", [] { return true; })) return false;
    if (!driver_->click(partOf<Payer>([](Payer& s) -> std::shared_ptr<platform::View> { return s.nextButton(); })))
        return false;
    if (!step("transfer-confirm", [] { return frontIs("PrivateTransferInfoConfirmViewController"); })) return false;
    return payService("transfer-result", partOf<TransferConfirmScreen>([](TransferConfirmScreen& s) -> std::shared_ptr<platform::View> {
                          return s.startButton();
                      }));
}

// A top-up of 50 yuan: the phone number typed, the amount chosen on the picker; the second
// provider checks the number with the host first.
bool WindowTour::topUp(int tag, const std::string& className, const std::string& name) {
    using Form = TelephoneRechargeTableViewController;
    if (!openProduct(tag, className)) return false;
    if (!fill(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.telephoneTF(); }), kReceiptPhone))
        return false;
    if (!closeKeyboard() || !driver_->clickText("充值金额")) return false;
    if (!step(name + "-picker", [] { return buttonWithText("完成") != nullptr; }) || !driver_->click([] { return buttonWithText("完成"); }))
        return false;
    if (!step(name + "-form", [] {
            auto form = std::dynamic_pointer_cast<Form>(frontScreen());
            return form && form->confirmButton()->isEnabled() && DesktopWindow::touchPointOf(*form->confirmButton());
        }))
        return false;
    if (!restsAfter("the keyboard and the amount picker")) return false;
    // A double click opens one confirmation.
    if (!driver_->doubleClick(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.confirmButton(); })))
        return false;
    if (!step(name + "-confirm", [] {
            auto* navigation = frontScreen() ? frontScreen()->navigationController() : nullptr;
            return frontIs("TelephoneRechargeConfirmTableViewController") && navigation &&
                   std::count_if(navigation->viewControllers().begin(), navigation->viewControllers().end(),
                                 [](const auto& screen) { return screen->className() == "TelephoneRechargeConfirmTableViewController"; }) == 1;
        }))
        return false;
    return payService(name + "-result", partOf<ServiceConfirmTableViewController>(
                                            [](ServiceConfirmTableViewController& s) -> std::shared_ptr<platform::View> {
                                                return s.confirmButton();
                                            }));
}

// A repayment of 100.00 to the card the reader reads, at the first bank, paid with the same
// card (so its balance is where it was).
bool WindowTour::repay() {
    using Form = RepaymentViewController;
    if (!openProduct(ProductsView::kRepaymentTag, "IssueBankTableViewController")) return false;
    if (!step("repayment-banks", [] { return clickableCells<IssueTableViewCell>(0) != nullptr; })) return false;
    if (!driver_->click([] { return clickableCells<IssueTableViewCell>(0); }) ||
        !driver_->waitUntil([] { return frontIs("RepaymentViewController"); }))
        return false;
    // The card's number is read by the reader only.
    if (!driver_->click(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> {
            return s.cardCell() ? s.cardCell()->imageButton() : nullptr;
        })) ||
        !driver_->clickStrip(kStripe))
        return false;
    if (!driver_->waitUntil([] {
            auto form = std::dynamic_pointer_cast<Form>(frontScreen());
            return form && form->panByDevice().has_value();
        }) ||
        !driver_->clickStrip(kRemoveCard))
        return false;
    if (!fill(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.amountTextField(); }), "10000"))
        return false;
    if (!closeKeyboard() || !step("repayment-form", [] {
            auto form = std::dynamic_pointer_cast<Form>(frontScreen());
            return form && form->nextButton()->isEnabled();
        }))
        return false;
    if (!driver_->click(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.nextButton(); })))
        return false;
    if (!step("repayment-confirm", [] { return frontIs("RepaymentConfirmTableViewController"); })) return false;
    return payService("repayment-result",
                      partOf<RepaymentConfirmTableViewController>(
                          [](RepaymentConfirmTableViewController& s) -> std::shared_ptr<platform::View> { return s.confirmButton(); }),
                      false);
}

// A taxi fare of 50.00, then the records with the new rows at their top.
bool WindowTour::payTaxiFare() {
    using Form = MongoTexiViewController;
    const auto newestBefore = newestRecord();
    if (!openProduct(ProductsView::kMongoTexiTag, "MongoTexiViewController")) return false;
    if (!fill(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.inputTextField(); }), "5000"))
        return false;
    if (!step("taxi", [] {
            auto form = std::dynamic_pointer_cast<Form>(frontScreen());
            return form && form->inputTextField()->text() == "50.00";
        }))
        return false;
    if (!closeKeyboard()) return false;
    if (!payService("taxi-result", partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.payButton(); })))
        return false;
    return records("records-after-services", newestBefore);
}

// The laboratory bill: the code's kind on its picker, the fields typed, the code read from the
// camera (the scan screen left once with its Cancel first), and the bill paid.
bool WindowTour::payLaboratoryBill() {
    using Form = RazazUdoViewController;
    const auto field = [](Form::Tag tag) {
        return partOf<Form>([tag](Form& s) -> std::shared_ptr<platform::View> { return s.field(tag); });
    };
    if (!openProduct(ProductsView::kRadAdHospitalTag, "RazazUdoViewController")) return false;
    if (!step("laboratory-empty", [] { return true; })) return false;
    if (!driver_->click(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> { return s.barCodeTypeLabel(); })))
        return false;
    if (!step("laboratory-kind-picker", [] { return UIDriver::isTextVisible("发票") && buttonWithText("完成"); }) ||
        !driver_->click([] { return buttonWithText("完成"); }))
        return false;
    // The scan screen is opened while the hospital's name is still being typed.
    if (!fill(field(Form::kConsumerTag), "王五") || !fill(field(Form::kHospitalTag), "第一医院")) return false;
    if (!scanLaboratoryCode()) return false;
    // Return moves the typing on from the client to the amount, as the keyboard's next key does.
    if (!fill(field(Form::kClientTag), "赵六")) return false;
    driver_->press(Key::Return);
    driver_->type("8800");
    // Each typed text stands in its own field.
    if (!step("laboratory-form", [] {
            auto form = std::dynamic_pointer_cast<Form>(frontScreen());
            return form && fieldText(form->field(Form::kClientTag)) == "赵六" &&
                   fieldText(form->field(Form::kAmountTag)).find("88") == 0;
        })) {
        say("the laboratory form holds: client \"" + driver_->onMain<std::string>([] {
                auto form = std::dynamic_pointer_cast<Form>(frontScreen());
                return form ? fieldText(form->field(Form::kClientTag)) + "\", amount \"" +
                                  fieldText(form->field(Form::kAmountTag))
                            : std::string("(no form)\", amount \"");
            }) + "\"");
        return false;
    }
    if (!closeKeyboard() || !driver_->click(partOf<Form>([](Form& s) -> std::shared_ptr<platform::View> {
            return s.confirmButton()->isEnabled() ? s.confirmButton() : nullptr;
        })))
        return false;
    if (!step("laboratory-confirm", [] { return frontIs("RazazUdoConfirmTableViewController"); })) return false;
    return payService("laboratory-result", partOf<ServiceConfirmTableViewController>(
                                               [](ServiceConfirmTableViewController& s) -> std::shared_ptr<platform::View> {
                                                   return s.confirmButton();
                                               }));
}

// The newest record the records tab lists (empty while it lists none).
std::string WindowTour::newestRecord() const {
    return driver_->onMain<std::string>([this] { return newestListed(delegate_); });
}

// The records tab once it has loaded again, its top row another record than before. A trade the
// host booked after the list was asked (an offline contactless record goes up after its sale)
// shows after the header's reload button, which the walk presses as a person would.
bool WindowTour::records(const std::string& name, const std::string& newestBefore) {
    if (!backToMain() || !showTab(MainView::kTradsTab)) return false;
    const auto recordsList = [this] {
        auto main = mainScreen(delegate_);
        return main ? main->tradsVC() : nullptr;
    };
    const auto shown = [this, newestBefore, recordsList] {
        auto list = recordsList();
        // Showing the tab asks the header first and the list after it: the list counts as
        // loaded again once its own answer is in, not while the header's is awaited.
        if (!list || list->isNeedRefresh || list->isRequesting() || list->isLoading()) return false;
        return newestListed(delegate_) != newestBefore && clickableCells<TradsRecordCell>(0) != nullptr;
    };
    for (int reloads = 0; reloads < 4 && !driver_->waitUntil(shown, std::chrono::seconds(3)); ++reloads) {
        const auto reload = [recordsList]() -> std::shared_ptr<platform::View> {
            auto list = recordsList();
            return list ? UIDriver::findFirst<platform::Button>(list->titleView().get()) : nullptr;
        };
        if (!driver_->click(reload)) return false;
    }
    return step(name, shown);
}

// ---- the version screen's update checks ----

// The app's check is answered and its offer declined (taking it would leave the app for the
// installer); the firmware's offer is taken and the update runs to its end.
bool WindowTour::updateChecks() {
    if (!driver_->click([] { return buttonWithText(AboutViewController::kCheckAppTitle); })) return false;
    if (!step("app-update-check", [] { return UIDriver::isTextVisible(UpdateCheck::kUpToDate) || buttonWithText("取消"); }))
        return false;
    if (!driver_->click([] { return buttonWithText("取消") ? buttonWithText("取消") : buttonWithText("确定"); })) return false;
    if (!driver_->waitUntil([] { return frontIs("AboutViewController") && UIDriver::windowsTopFirst().size() <= 1; }))
        return false;
    if (!driver_->click([] { return buttonWithText(AboutViewController::kCheckFirmwareTitle); })) return false;
    if (!step("firmware-update-check",
              [] { return UIDriver::isTextVisible(UpdateCheck::kUpToDate) || UIDriver::isTextVisible(UpdateCheck::kFirmwareTitle); }))
        return false;
    if (driver_->isTextVisible(UpdateCheck::kUpToDate)) {
        say("the firmware is said to be up to date");
        return clickAlertButton();
    }
    if (!driver_->click([] { return buttonWithText("更新"); })) return false;
    std::string ended;
    if (!step("firmware-update-end", [&] {
            for (const char* text : {FirmwareUpdate::kTextDone, FirmwareUpdate::kTextFailed, FirmwareUpdate::kTextModeRefused})
                if (UIDriver::isTextVisible(text)) ended = text;
            return !ended.empty();
        }))
        return false;
    say("the firmware update ended with \"" + ended + "\"; the screen shows " + firmwareVersion());
    // The app does what the closing text says: the session ends on a new log-in screen. The
    // walk logs in again and goes back to the tab whose menu it came by.
    if (ended == FirmwareUpdate::kTextDone) return logIn(kPassword) && signInResult() && showTab(MainView::kBizTab);
    return true;
}

std::string WindowTour::firmwareVersion() const {
    return driver_->onMain<std::string>([] {
        auto about = std::dynamic_pointer_cast<AboutViewController>(frontScreen());
        return about && about->firewareVerLabel() ? about->firewareVerLabel()->text() : std::string("no version");
    });
}

// The version screen after the next log-in, with the reader's firmware as it is now.
bool WindowTour::versionAfterUpdate() {
    if (!openMenuEntry("版本信息", "AboutViewController", "about-after-update")) return false;
    say("after the update the version screen shows " + firmwareVersion());
    return backToMain();
}

}  // namespace pos
