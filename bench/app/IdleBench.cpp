// Wake-ups of programs left alone, counted from /proc over a 30 s window (after a settling
// time in which the dispatch queues' idle workers end): the application headless with its
// embedded peers (this process, running its main loop) on its log-in screen, and again on its
// main screen after a sale walked as the tour walks it (log-in, sign-in, a sale of 12.34
// signed on the phone), then over 10 s after each kind of alert and dialog has closed there
// (back to the main screen's count), and the payment host and member system programs, each
// started on ports the system chooses. An idle program should wake only for its own timers: well under
// one wake-up a second.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "apps/pos/EmbeddedPeers.h"
#include "apps/pos/Tour.h"
#include "bench/support/WakeCounter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"

extern char** environ;

using namespace platform;

namespace {

constexpr double kSettleSeconds = 7;
constexpr double kWindowSeconds = 30;

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));  // measuring, not waiting on work
}

// Runs the main loop while another thread lets it settle, then counts the process's
// wake-ups (its own thread left out); returns the rate.
double measureMainLoop(const char* what, double settleSeconds = kSettleSeconds, double windowSeconds = kWindowSeconds) {
    double rate = -1;
    std::thread measurer([&] {
        pause(settleSeconds);
        const int self = int(gettid());
        const auto before = bench::WakeCounter::snapshot(getpid());
        pause(windowSeconds);
        const auto after = bench::WakeCounter::snapshot(getpid());
        rate = bench::WakeCounter::report(what, before, after, windowSeconds, self);
        RunLoop::main()->stop();
    });
    RunLoop::main()->run();
    measurer.join();
    return rate;
}

// The log-in screen of the application started in this process, left alone.
double applicationOnLogin() {
    pos::AppSettings settings;
    pos::EmbeddedPeers peers;
    std::string error;
    if (!peers.start(settings, &error)) {
        std::fprintf(stderr, "the peers did not start: %s\n", error.c_str());
        return -1;
    }
    auto delegate = std::make_shared<pos::AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    const bool launched = Application::shared().launch() && delegate->window();
    const bool onLogin = launched && RunLoop::main()->runUntil(
                                         [] {
                                             auto top = UIDriver::topViewController();
                                             return top && top->className() == "LoginView";
                                         },
                                         seconds(60));
    double rate = -1;
    if (onLogin) {
        rate = measureMainLoop("app on the log-in screen (+ peers)");
    } else {
        std::fprintf(stderr, "the log-in screen did not come\n");
    }
    Application::shared().reset();
    peers.stop();
    return rate;
}

bool waitOnMain(const std::function<bool()>& predicate) { return RunLoop::main()->runUntil(predicate, seconds(30)); }

// The manager's password prompt: an alert with a password field over a frosted backdrop.
bool passwordPrompt() {
    auto content = std::make_shared<View>(Rect(0, 0, 260, 60));
    auto password = std::make_shared<TextField>(Rect(10, 10, 240, 36));
    password->secureTextEntry = true;
    content->addSubview(password);
    auto prompt = pos::QueuedAlertView::initWithTitle("撤销交易信息", content, "取消");
    prompt->show();
    password->becomeFirstResponder();
    if (!waitOnMain([&] { return prompt->isVisible() && !pos::QueuedAlertView::isAnimating(); })) return false;
    prompt->dismiss();
    return waitOnMain([] { return pos::QueuedAlertView::backgroundWindow() == nullptr && !Keyboard::isVisible(); });
}

bool plainAlert() {
    auto alert = pos::ModalAlertView::showAlertWithTitle("提示", "交易已撤销", std::string("好"), nullptr);
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    if (!waitOnMain([&] { return !stack.alertViews().empty(); })) return false;
    alert->dismissAlertView();
    return waitOnMain([&] { return stack.alertViews().empty(); });
}

bool systemAlert(pos::CompatAlertController::Style style) {
    auto alert = pos::CompatAlertController::alertControllerWithTitle("", "打印机缺纸", style);
    alert->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", nullptr));
    alert->showWithSender(nullptr, UIDriver::topViewController(), true);
    if (!waitOnMain([&] { return alert->isVisible(); })) return false;
    alert->dismissAnimated(true);
    return waitOnMain([] { return !pos::CompatAlertController::hasVisibleAlertController(); });
}

bool sheetPicker() {
    std::weak_ptr<pos::SheetStringPicker> weak = pos::SheetStringPicker::showPickerWithTitle(
        std::string("充值金额"), pos::SheetStringPicker::rowsFromStrings({"50元", "100元"}), 0,
        [](pos::SheetStringPicker&, int64_t, const std::any&) {}, [](pos::SheetStringPicker&) {}, std::monostate{});
    if (!waitOnMain([&] { return weak.lock() && weak.lock()->toolbar; })) return false;
    weak.lock()->dismissPicker();
    return waitOnMain([&] { return weak.expired(); });
}

bool keyboard() {
    auto field = std::make_shared<TextField>(Rect(20, 100, 280, 40));
    UIDriver::topViewController()->view()->addSubview(field);
    field->becomeFirstResponder();
    if (!waitOnMain([] { return Keyboard::isVisible(); })) return false;
    field->resignFirstResponder();
    field->removeFromSuperview();
    return waitOnMain([] { return !Keyboard::isVisible(); });
}

bool busyOverlayAndToast() {
    pos::ProgressOverlayCustom::show("正在撤销");
    pos::ProgressOverlayCustom::hide();
    auto delegate = Application::shared().delegate();
    auto window = delegate ? delegate->mainWindow() : nullptr;
    pos::ProgressOverlayCustom::prompt("网络请求失败");
    return window && waitOnMain([&] {
        const auto huds = pos::ProgressOverlay::allHUDsForView(window);
        return std::all_of(huds.begin(), huds.end(), [](const auto& hud) { return hud->alpha() == 0; });
    });
}

// Each kind of alert and dialog opened over the main screen and closed; the wake-ups are
// counted once it has closed, over a shorter time than the screens'.
bool dialogsClosed() {
    const std::pair<const char*, std::function<bool()>> dialogs[] = {
        {"after the password prompt", passwordPrompt},
        {"after a plain alert", plainAlert},
        {"after a system alert", [] { return systemAlert(pos::CompatAlertController::Alert); }},
        {"after an action sheet", [] { return systemAlert(pos::CompatAlertController::ActionSheet); }},
        {"after the sheet picker", sheetPicker},
        {"after the keyboard", keyboard},
        {"after the busy overlay and a toast", busyOverlayAndToast},
    };
    bool all = true;
    for (const auto& [what, openAndClose] : dialogs) {
        if (!openAndClose()) {
            std::fprintf(stderr, "%s: the dialog did not open and close\n", what);
            all = false;
            continue;
        }
        all = measureMainLoop(what, 3, 10) >= 0 && all;
    }
    return all;
}

// The main screen of the application started in this process after a sale, left alone; then
// the same after each kind of alert and dialog has closed.
double applicationAfterSale(const std::filesystem::path& pictures) {
    pos::AppSettings settings;
    pos::EmbeddedPeers peers;
    peers.setReaderConfig(pos::Tour::readerConfig());
    std::string error;
    if (!peers.start(settings, &error)) {
        std::fprintf(stderr, "the peers did not start: %s\n", error.c_str());
        return -1;
    }
    double rate = -1;
    {
        pos::Tour tour(peers, settings, pictures);
        if (tour.launchAndSell()) {
            rate = measureMainLoop("app on the main screen after a sale");
            if (!dialogsClosed()) rate = -1;
        } else {
            std::fprintf(stderr, "the sale did not end on the main screen\n");
        }
        Application::shared().terminate();
    }
    Application::shared().reset();
    peers.stop();
    return rate;
}

// A program of the build started with its arguments, left alone, then stopped.
double program(const char* what, const std::filesystem::path& path, std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", path.c_str());
        return -1;
    }
    pause(kSettleSeconds);
    const auto before = bench::WakeCounter::snapshot(child);
    pause(kWindowSeconds);
    const auto after = bench::WakeCounter::snapshot(child);
    const double rate = before.empty() ? -1 : bench::WakeCounter::report(what, before, after, kWindowSeconds);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return rate;
}

}  // namespace

int main() {
    const auto home = std::filesystem::temp_directory_path() / ("idle-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("MORVANTA_HOME", home.c_str(), 1);
    setenv("POS_HEADLESS", "1", 1);
    platform::Logger::setOutputAllowed(false);  // quiet, as the application is by default
    std::setvbuf(stdout, nullptr, _IOLBF, 0);     // each figure as it comes, among the peers' lines
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("wake-ups over %.0f s after %.0f s of settling; load average %.2f %.2f %.2f\n", kWindowSeconds,
                kSettleSeconds, load[0], load[1], load[2]);
    const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
    const double app = applicationOnLogin();
    const double sale = applicationAfterSale(home / "tour");
    const double host = program("payment_host program", build / "apps/host/payment_host",
                                {"--trade-port", "0", "--kms-port", "0", "--db", (home / "journal.db").string()});
    const double member = program("member_system program", build / "apps/member/member_system", {"--port", "0"});
    // The app keeps its keys beside its home, never inside it: both go.
    std::filesystem::remove_all(platform::Paths::keys());
    std::filesystem::remove_all(home);
    return app >= 0 && sale >= 0 && host >= 0 && member >= 0 ? 0 : 1;
}
