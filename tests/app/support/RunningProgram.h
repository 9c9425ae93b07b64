#pragma once
// The program run as a person starts it, with its own home and no display: its output read
// line by line, its errors kept in a file, every wait for it bounded and its end taken.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pos::test {

class RunningProgram {
public:
    using Seconds = std::chrono::duration<double>;

    // Without a display the program runs headless; with one (":N") it opens its window there.
    // `environment` ("NAME=value") is added to the test's own.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& home, const std::string& errorsName = "stderr",
                   const std::optional<std::string>& display = std::nullopt,
                   const std::vector<std::string>& environment = {});
    // A program still running is killed.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads the output until a line starting with `start` (true), its end or `bound` (false).
    bool waitForLine(const std::string& start, Seconds bound);
    // The wait status once the program ended within `bound`; none while it still runs.
    std::optional<int> waitForEnd(Seconds bound);
    // True while the program has not ended (it is not waited for).
    bool running();
    // Sends the signal and waits up to `bound` for the end: the wait status (none when it did
    // not end) and the time it took.
    std::pair<std::optional<int>, Seconds> endWith(int signal, Seconds bound);

    const std::string& output() const { return output_; }
    std::string errors() const;

private:
    void readRest();

    pid_t pid_ = -1;
    int out_ = -1;
    std::optional<int> status_;
    std::filesystem::path errors_;
    std::string output_;
    std::string pending_;  // read, not yet split into lines
};

// A fresh, empty folder under the tests' temporary folder.
std::filesystem::path freshHome(const std::string& name);
// "exited with 1", "killed by signal 9" ...: a wait status as a failure message shows it.
std::string describeStatus(std::optional<int> status);

}  // namespace pos::test
