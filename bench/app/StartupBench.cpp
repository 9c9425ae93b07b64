// Start-up and redraw of the application, headless.
//
// Cold start: the program spawns itself 5 times, each child in a fresh home folder, and each
// child starts the embedded peers, launches the application, runs the main loop until the
// welcome screen's texts are up, renders the window once (the first frame: headless, nothing
// else draws it) and runs the main loop until the navigation stack's top is the log-in
// screen. Both instants are measured from just before the spawn (the monotonic clock is
// shared between processes); the medians are printed. The welcome screen's 2 logical seconds
// are taken out by running the children at a tiny clock time scale, so the figures are the
// work of starting, not the wait.
//
// Redraw: in this process, the log-in screen's window rendered off-screen at the screen's
// scale, against a plain full-window fill through the same graphics layer in the same run;
// each makes a new picture of the frame in one fresh buffer, taken over without a copy.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/WelcomeView.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

extern char** environ;

using namespace platform;

namespace {

constexpr int kStartRuns = 5;
constexpr int kFrames = 200;
// Real seconds per logical second in the children and for the redraw: the welcome wait of
// 2 logical seconds lasts 2 ms.
constexpr double kTimeScale = 0.001;
// Logical time-out of the waits: 60 real seconds at that scale.
const Duration kWaitTimeout = seconds(60.0 / kTimeScale);

using Steady = std::chrono::steady_clock;

long long steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

double millisSince(long long startNanos) { return double(steadyNanos() - startNanos) / 1e6; }

bool isLoginOnTop() {
    auto top = UIDriver::topViewController();
    return top && top->className() == "LoginView";
}

// The running application with its peers, in this process.
class RunningApp {
public:
    [[nodiscard]] bool start(std::string* error) {
        pos::AppSettings settings;
        if (!peers_.start(settings, error)) return false;
        delegate_ = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate_);
        if (!Application::shared().launch() || !delegate_->window()) {
            *error = "the application did not launch";
            return false;
        }
        return true;
    }
    // The welcome screen is up once its version line is on the window.
    [[nodiscard]] bool waitForWelcome() {
        return RunLoop::main()->runUntil([] { return UIDriver::isTextVisible(pos::GlobleData::kAppVersion); },
                                         kWaitTimeout);
    }
    [[nodiscard]] bool waitForLogin() { return RunLoop::main()->runUntil(isLoginOnTop, kWaitTimeout); }
    const std::shared_ptr<Window>& window() const { return delegate_->window(); }
    ~RunningApp() {
        Application::shared().reset();
        peers_.stop();
    }

private:
    pos::EmbeddedPeers peers_;
    std::shared_ptr<pos::AppDelegate> delegate_;
};

// The child's side of one cold start: prints "<first frame ms> <log-in ms>".
int startOnce(long long spawnedAtNanos) {
    Clock::setTimeScale(kTimeScale);
    std::string error;
    RunningApp app;
    if (!app.start(&error)) {
        std::fprintf(stderr, "start-up failed: %s\n", error.c_str());
        return 1;
    }
    if (!app.waitForWelcome() || !app.window()->renderImage(Screen::main().scale())) {
        std::fprintf(stderr, "the first frame could not be rendered\n");
        return 1;
    }
    const double firstFrame = millisSince(spawnedAtNanos);
    if (!app.waitForLogin()) {
        std::fprintf(stderr, "the log-in screen did not come\n");
        return 1;
    }
    const double login = millisSince(spawnedAtNanos);
    std::printf("%.3f %.3f\n", firstFrame, login);
    return 0;
}

struct StartTimes {
    double firstFrame = 0;
    double login = 0;
};

std::filesystem::path makeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "startup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// The home that MORVANTA_HOME names, and the keys folder the app keeps beside it, never
// inside it.
void removeHome(const std::filesystem::path& home) {
    std::filesystem::remove_all(platform::Paths::keys());
    std::filesystem::remove_all(home);
}

// Spawns this program for one cold start in a fresh home and reads its two figures.
bool measureStart(const char* self, StartTimes& times) {
    const auto home = makeHome();
    if (home.empty()) return false;
    setenv("MORVANTA_HOME", home.c_str(), 1);
    setenv("POS_HEADLESS", "1", 1);

    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    const std::string spawnedAt = std::to_string(steadyNanos());
    std::string mode = "--start-once";
    char* argv[] = {const_cast<char*>(self), mode.data(), const_cast<char*>(spawnedAt.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 1;
    if (spawned == 0) waitpid(child, &status, 0);
    removeHome(home);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf", &times.firstFrame, &times.login) == 2;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Frame>
double framesPerSecond(Frame frame) {
    const long long start = steadyNanos();
    for (int i = 0; i < kFrames; ++i) frame();
    return kFrames / (millisSince(start) / 1000);
}

bool coldStart(const char* self) {
    std::vector<double> firstFrames, logins;
    for (int run = 0; run < kStartRuns; ++run) {
        StartTimes times;
        if (!measureStart(self, times)) {
            std::fprintf(stderr, "cold start run %d failed\n", run + 1);
            return false;
        }
        std::printf("  run %d: first frame %8.1f ms, log-in screen %8.1f ms\n", run + 1, times.firstFrame, times.login);
        firstFrames.push_back(times.firstFrame);
        logins.push_back(times.login);
    }
    std::printf("cold start, median of %d runs (from spawning the process):\n", kStartRuns);
    std::printf("  to first frame:       %8.1f ms\n", median(firstFrames));
    std::printf("  to log-in screen:     %8.1f ms\n", median(logins));
    std::printf("  (the welcome screen's %.0f logical s wait runs at time scale %g: %.1f ms of the above)\n",
                pos::WelcomeView::kShowSeconds, kTimeScale, pos::WelcomeView::kShowSeconds * kTimeScale * 1000);
    return true;
}

bool redraw() {
    const auto home = makeHome();
    if (home.empty()) return false;
    setenv("MORVANTA_HOME", home.c_str(), 1);
    Clock::setTimeScale(kTimeScale);
    bool done = false;
    {
        std::string error;
        RunningApp app;
        if (!app.start(&error) || !app.waitForLogin()) {
            std::fprintf(stderr, "redraw: the log-in screen did not come %s\n", error.c_str());
        } else {
            // Lets the slide onto the log-in screen finish so every frame draws the same still screen.
            RunLoop::main()->runUntil([] { return false; }, seconds(1));
            const auto& window = app.window();
            const double scale = Screen::main().scale();
            const Size size = window->bounds().size;
            const double screen = framesPerSecond([&] { window->renderImage(scale); });
            const double fill = framesPerSecond([&] {
                auto context = GraphicsContext::makeImageContext(size, false, scale);
                context->setFillColor(Color::whiteColor());
                context->fillRect(Rect(0, 0, size.width, size.height));
                GraphicsContext::takeImage(std::move(context));
            });
            std::printf("redraw, %d frames of %.0f x %.0f points at scale %.0f:\n", kFrames, size.width, size.height,
                        scale);
            std::printf("  log-in screen:        %8.1f frames/s\n", screen);
            std::printf("  plain window fill:    %8.1f frames/s\n", fill);
            std::printf("  ratio (screen/fill):  %8.3f\n", screen / fill);
            done = true;
        }
    }
    removeHome(home);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--start-once") return startOnce(std::atoll(argv[2]));
    setenv("POS_HEADLESS", "1", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool started = coldStart("/proc/self/exe");
    const bool redrawn = redraw();
    return started && redrawn ? 0 : 1;
}
