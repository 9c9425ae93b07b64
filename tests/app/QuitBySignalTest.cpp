// The program ended by each signal that ends a terminal program (SIGTERM, SIGINT, and SIGHUP
// when the terminal closes): it takes the road of every quit, so it ends with status 0 well
// inside the exit's bound and abandons no work; a tour asked to stop stops at its next step.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessExit.h"

extern char** environ;

namespace {

constexpr auto kSignalExitBound = std::chrono::duration<double>(platform::ProcessExit::kDefaultBoundSeconds);

// The program run with its own data folder, its output read line by line, its errors kept.
class SignalledProgram {
public:
    SignalledProgram(const std::vector<std::string>& arguments, const std::filesystem::path& home)
        : errors_(home / "stderr") {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("MORVANTA_HOME=", 0) != 0 && text.rfind("POS_HEADLESS=", 0) != 0)
                environment.push_back(text);
        }
        environment.push_back("MORVANTA_HOME=" + home.string());
        environment.push_back("POS_HEADLESS=1");
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{POS_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, POS_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~SignalledProgram() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    SignalledProgram(const SignalledProgram&) = delete;
    SignalledProgram& operator=(const SignalledProgram&) = delete;

    // Reads the output until a line starting with `start` (true) or its end.
    bool waitForLine(const std::string& start) {
        std::string line;
        char c;
        while (out_ >= 0 && ::read(out_, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            output_ += line + "\n";
            if (line.rfind(start, 0) == 0) return true;
            line.clear();
        }
        return false;
    }

    // Sends the signal and waits for the end: the wait status and the time it took.
    std::pair<int, std::chrono::duration<double>> endWith(int signal) {
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid_, signal);
        int status = -1;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
        while (waitForLine("\x01")) {
        }
        return {status, took};
    }

    bool started() const { return pid_ > 0; }
    const std::string& output() const { return output_; }
    std::string errors() const {
        std::ifstream in(errors_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::filesystem::path errors_;
    std::string output_;
};

std::filesystem::path freshSignalHome(const std::string& name) {
    const auto home = platform::Paths::tmp() / ("quit-by-signal-" + name);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::create_directories(home, ignored);
    return home;
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

class QuitBySignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(QuitBySignalTest, TheAppEndsAsEveryQuitDoes) {
    const SignalCase& c = GetParam();
    const auto home = freshSignalHome(c.name);
    SignalledProgram program({}, home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("headless:")) << program.output() << program.errors();
    const auto [status, took] = program.endWith(c.signal);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.errors();
    EXPECT_LT(took.count(), kSignalExitBound.count()) << "the quit waited out the exit's bound";
    EXPECT_EQ(program.errors().find("abandoned"), std::string::npos) << program.errors();
}

// A tour stops at its next step when asked, rather than walk on to its end.
TEST_P(QuitBySignalTest, ATourStopsAtItsNextStep) {
    const SignalCase& c = GetParam();
    const auto home = freshSignalHome(std::string("tour-") + c.name);
    SignalledProgram program({"--tour", (home / "pictures").string()}, home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("tour: 01-")) << program.output() << program.errors();
    const auto [status, took] = program.endWith(c.signal);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(program.output().find("tour: stopped when asked"), std::string::npos) << program.output();
    EXPECT_LT(took.count(), kSignalExitBound.count()) << "the tour walked on after the signal";
    EXPECT_EQ(program.errors().find("abandoned"), std::string::npos) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(EachSignal, QuitBySignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
