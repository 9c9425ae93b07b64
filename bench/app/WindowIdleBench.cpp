// CPU and wake-ups of the application left alone at its log-in screen: in the desktop window
// under a virtual display, and headless, each over 30 seconds.
//
// The program starts a virtual X server (Xvfb, which picks its own display number), then
// runs the application program twice in a fresh home folder: once with the display (the
// window opens) and once with POS_HEADLESS=1. Each child is given 8 seconds to start, to
// reach the log-in screen (the welcome screen stands 2 seconds) and for its idle workers to
// end, then its user and system CPU time and its threads' wake-ups (from /proc) are read at
// the start and the end of 30 seconds of wall time. Printed: the share of one core each used
// and its wake-ups a second, and the window's CPU against the headless one's. An idle window
// sleeps on its events: it should wake no more than the headless program, well under once a
// second.
// Usage: bench_app_WindowIdleBench [--pos PATH] (default: the pos program of this build tree).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/WakeCounter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr auto kSettle = std::chrono::seconds(8);
constexpr auto kMeasured = std::chrono::seconds(30);

std::optional<pid_t> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), vars.data()) != 0) return std::nullopt;
    return pid;
}

// The X server writes its display number to fd 3 once it takes connections.
std::optional<std::pair<pid_t, std::string>> startVirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    while (pid && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        char buffer[16];
        if (poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!pid || number.find('\n') == std::string::npos) return std::nullopt;
    return std::make_pair(*pid, ":" + number.substr(0, number.find('\n')));
}

// User plus system time of the process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Idle {
    double share = -1;  // of one core; negative when the program ended
    double wakeups = -1;  // a second
};

// What the program used and how often it woke over the measured time.
Idle idleUse(const char* what, const std::string& pos, const std::vector<std::string>& extraEnv, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("POS_HEADLESS=", 0) == 0 || v.rfind("CI=", 0) == 0 ||
            v.rfind("MORVANTA_HOME=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("MORVANTA_HOME=" + home.string());
    for (const auto& v : extraEnv) env.push_back(v);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto pid = spawn({pos}, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return {};
    std::this_thread::sleep_for(kSettle);
    const double before = cpuSeconds(*pid);
    const auto threadsBefore = bench::WakeCounter::snapshot(*pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kMeasured);
    const double after = cpuSeconds(*pid);
    const auto threadsAfter = bench::WakeCounter::snapshot(*pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(*pid, SIGTERM);
    int status = 0;
    waitpid(*pid, &status, 0);
    if (before < 0 || after < 0 || threadsBefore.empty()) return {};
    return {(after - before) / wall, bench::WakeCounter::report(what, threadsBefore, threadsAfter, wall)};
}

}  // namespace

int main(int argc, char** argv) {
    std::string pos = (fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "apps/pos/pos").string();
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--pos") pos = argv[i + 1];
    if (!fs::exists(pos)) {
        std::fprintf(stderr, "no application program at %s (--pos PATH)\n", pos.c_str());
        return 2;
    }
    auto display = startVirtualDisplay();
    if (!display) {
        std::fprintf(stderr, "Xvfb could not start\n");
        return 2;
    }
    const fs::path home = fs::temp_directory_path() / ("window-idle-bench-" + std::to_string(getpid()));
    fs::remove_all(home);
    const Idle window = idleUse("window", pos, {"DISPLAY=" + display->second}, home / "window");
    const Idle headless = idleUse("headless", pos, {"POS_HEADLESS=1"}, home / "headless");
    kill(display->first, SIGTERM);
    waitpid(display->first, nullptr, 0);
    fs::remove_all(home);
    if (window.share < 0 || headless.share < 0) {
        std::fprintf(stderr, "the application ended before it was measured\n");
        return 1;
    }
    std::printf("idle at the log-in screen over %lld s (%s)\n", static_cast<long long>(kMeasured.count()), pos.c_str());
    std::printf("  window:   %6.2f %% of one core, %6.2f wake-ups/s\n", window.share * 100, window.wakeups);
    std::printf("  headless: %6.2f %% of one core, %6.2f wake-ups/s\n", headless.share * 100, headless.wakeups);
    std::printf("  window - headless: %+.2f points\n", (window.share - headless.share) * 100);
    return 0;
}
