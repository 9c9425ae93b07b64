// Wake-ups of programs left alone, counted from /proc over a 30 s window (after a settling
// time in which the dispatch queues' idle workers end): the application headless with its
// embedded peers (this process, running its main loop) on its log-in screen, and again on its
// main screen after a sale walked as the tour walks it (log-in, sign-in, a sale of 12.34
// signed on the phone), and the payment host and member system programs, each started on
// ports the system chooses. An idle program should wake only for its own timers: well under
// one wake-up a second.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "platform/ui/ViewController.h"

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
double measureMainLoop(const char* what) {
    double rate = -1;
    std::thread measurer([&] {
        pause(kSettleSeconds);
        const int self = int(gettid());
        const auto before = bench::WakeCounter::snapshot(getpid());
        pause(kWindowSeconds);
        const auto after = bench::WakeCounter::snapshot(getpid());
        rate = bench::WakeCounter::report(what, before, after, kWindowSeconds, self);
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

// The main screen of the application started in this process after a sale, left alone.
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
