#pragma once
// A virtual X display of its own (Xvfb on a display number it picks), for a test that runs
// the program's window; ended with the object.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace pos::test {

class VirtualDisplay {
public:
    // Starts the server and waits up to `bound` for it to say its display.
    explicit VirtualDisplay(std::chrono::seconds bound = std::chrono::seconds(30));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N" once the server runs; none when it could not be started.
    const std::optional<std::string>& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::optional<std::string> name_;
};

}  // namespace pos::test
