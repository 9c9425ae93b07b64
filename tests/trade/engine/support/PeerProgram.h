#pragma once
// A test peer run as its own program: started with its arguments and, in place of inherited
// variables of the same names, the given environment entries; its first line of output read
// (where the peers say which ports they took); ended with SIGTERM when the object goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace trade_test {

class PeerProgram {
public:
    PeerProgram(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& setEnvironment = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> environment = inheritedWithout(setEnvironment);
        environment.insert(environment.end(), setEnvironment.begin(), setEnvironment.end());
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        program_ = program;
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
        ::close(out[0]);
    }
    // A peer asked to end must end cleanly: any other end (a sanitizer's report at its exit, a
    // crash while stopping) is the peer's fault and fails the test that ran it.
    ~PeerProgram() {
        if (pid_ <= 0 || ended_) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) {
            ADD_FAILURE() << program_ << " could not be waited for";
            return;
        }
        const bool clean = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                           (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        if (!clean) ADD_FAILURE() << program_ << " asked to end " << endDescription(status);
    }
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    bool started() const { return pid_ > 0 && !firstLine_.empty(); }
    const std::string& firstLine() const { return firstLine_; }
    // Waits for the program to end; true when SIGKILL ended it.
    bool killed() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return false;
        ended_ = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    static std::string endDescription(int status) {
        if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
        return "ended in an unknown way";
    }

    static std::vector<std::string> inheritedWithout(const std::vector<std::string>& replaced) {
        std::vector<std::string> kept;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            bool replacedHere = false;
            for (const auto& set : replaced)
                replacedHere = replacedHere || variable.rfind(set.substr(0, set.find('=') + 1), 0) == 0;
            if (!replacedHere) kept.push_back(variable);
        }
        return kept;
    }

    std::string program_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string firstLine_;
};

}  // namespace trade_test
