/*
 * Spawns a program with its output on a pipe and its errors in a file, then follows it by polling.
 * Output moves from the pipe to the pending text and, line by line, into the kept output, so each
 * line is matched by one wait at most. Once the end is seen, the wait status is stored and the
 * rest of the pipe is drained, which makes the kept output complete.
 */
#include "tests/app/support/RunningProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/Paths.h"

extern char** environ;

namespace pos::test {

namespace {

using Clock = std::chrono::steady_clock;

// Copies the test's environment without the entries set anew here, then appends the new ones and
// the caller's. The names are compared with their "=", so "DISPLAY=:0" is dropped while
// "DISPLAY_X=1" stays.
std::vector<std::string> environmentFor(const std::filesystem::path& home, const std::optional<std::string>& display,
                                        const std::vector<std::string>& added) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const char* name : {"MORVANTA_HOME=", "POS_HEADLESS=", "DISPLAY=", "WAYLAND_DISPLAY="})
            replaced = replaced || text.rfind(name, 0) == 0;
        // A program given a display is to show its window there, also under CI (where the
        // program otherwise runs headless).
        if (display && text.rfind("CI=", 0) == 0) replaced = true;
        if (!replaced) environment.push_back(text);
    }
    environment.push_back("MORVANTA_HOME=" + home.string());
    environment.push_back(display ? "DISPLAY=" + *display : std::string("POS_HEADLESS=1"));
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// The result points into the given strings and ends with the null that posix_spawn expects, so the
// strings must outlive it unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& home, const std::string& errorsName,
                               const std::optional<std::string>& display,
                               const std::vector<std::string>& added)
    : errors_(home / errorsName) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> environment = environmentFor(home, display, added);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto envp = pointers(environment);
    auto argv = pointers(args);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    // The parent's copy of the write end must go too: while it is open, reading the pipe would
    // never report the program's end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
}

RunningProgram::~RunningProgram() {
    // A stored status means the process was already reaped and its pid may belong to another, so
    // only an unreaped one is killed and waited for.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool RunningProgram::waitForLine(const std::string& start, Seconds bound) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(bound);
    for (;;) {
        // The lines already read first: a read may bring several, and later waits need them.
        for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            output_ += line + "\n";
            if (line.rfind(start, 0) == 0) return true;
        }
        if (out_ < 0) return false;
        // Rounded down to whole milliseconds: with 0.4 ms left the count is 0 and the wait ends. A
        // bound of zero therefore still looks through the pending lines but reads nothing new.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{out_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char buffer[512];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        // At the end of the output the descriptor becomes -1, so later waits search only the
        // pending text. A last line without a newline stays there until readRest takes it.
        if (got <= 0) {
            ::close(out_);
            out_ = -1;
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<int> RunningProgram::waitForEnd(Seconds bound) {
    // A process can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(bound);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            status_ = status;
            readRest();
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a poll of another process's end
    }
}

bool RunningProgram::running() { return pid_ > 0 && !waitForEnd(Seconds(0)); }

std::pair<std::optional<int>, RunningProgram::Seconds> RunningProgram::endWith(int signal, Seconds bound) {
    const auto sent = Clock::now();
    ::kill(pid_, signal);
    const auto status = waitForEnd(bound);
    // The time is taken after the wait returns, so it includes the polling step of up to 10 ms and
    // the draining of the output.
    return {status, Clock::now() - sent};
}

// Lets waitForLine move the remaining lines into the output; a line that does start with the
// marker byte only makes the loop go round again. What is left pending afterwards is an unfinished
// last line, added as it is.
void RunningProgram::readRest() {
    // The program has ended: what it wrote is all in the pipe, and its end closes it.
    while (waitForLine("\x01", Seconds(5))) {
    }
    output_ += pending_;
    pending_.clear();
}

std::string RunningProgram::errors() const {
    std::ifstream in(errors_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path freshHome(const std::string& name) {
    const auto home = platform::Paths::tmp() / name;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::create_directories(home, ignored);
    return home;
}

// Takes the raw status from waitpid, not an exit code: on Linux 256 reads "exited with 1" and 9
// reads "killed by signal 9".
std::string describeStatus(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "ended with wait status " + std::to_string(*status);
}

}  // namespace pos::test
