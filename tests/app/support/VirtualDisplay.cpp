/*
 * Starts Xvfb as a child process, learns its display number through a pipe and ends the child with
 * the object.
 */
#include "tests/app/support/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace pos::test {

VirtualDisplay::VirtualDisplay(std::chrono::seconds bound) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end, whose number it gets as an argument.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The server writes the display number it took to the descriptor it is given.
    std::vector<std::string> args{
        "Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0", "1280x1200x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // With the parent's write end closed, a server that dies gives end of file here, so the loop
    // stops without waiting out the bound.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0 && (number.empty() || number.back() != '\n')) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        char c;
        if (polled <= 0 || ::read(pipeEnds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(pipeEnds[0]);
    // The newline proves the number is complete: "99" and a newline become ":99", while "9" cut
    // off by the deadline leaves the name empty.
    if (!number.empty() && number.back() == '\n') name_ = ":" + number.substr(0, number.size() - 1);
}

// The wait after the signal reaps the child, so no zombie is left and the server is gone when this
// returns.
VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace pos::test
