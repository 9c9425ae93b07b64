#pragma once
// A virtual X display (Xvfb) for tests of the desktop window, ended when the object goes. The
// server picks a free display number itself and writes it to a pipe once it accepts
// connections, so tests started side by side never share (and then lose) one server.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace test {

class VirtualDisplay {
public:
    bool start(const char* screen = "800x1000x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            return false;
        }
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[16];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;  // the server ended before it was ready
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    const std::string& name() const { return name_; }
    // Stops the server (as a starved one stands still) until the returned hold goes.
    class Hold {
    public:
        explicit Hold(pid_t server) : server_(server) {
            if (server_ > 0) kill(server_, SIGSTOP);  // never pid 0: that is this process group
        }
        ~Hold() { release(); }
        void release() {
            if (server_ > 0) kill(server_, SIGCONT);
            server_ = 0;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        pid_t server_;
    };
    Hold hold() const { return Hold(pid_); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    ~VirtualDisplay() { stop(); }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// One display for the whole test process: the video system stays connected to the first
// display it opened, so a second server would leave it talking to a closed one.
inline const VirtualDisplay* sharedVirtualDisplay() {
    static VirtualDisplay display;
    static const bool started = display.start();
    return started ? &display : nullptr;
}

// Points this process's video system at the shared display; false when none could start.
inline bool useSharedVirtualDisplay() {
    const VirtualDisplay* display = sharedVirtualDisplay();
    if (!display) return false;
    setenv("DISPLAY", display->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
}

}  // namespace test
