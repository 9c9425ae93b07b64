#pragma once
// The program's window on a test's own X display, looked at and closed as a window manager
// closes it (its delete request), so that a test can quit the program by its window.
#include <optional>
#include <string>

namespace pos::test {

class ProgramWindow {
public:
    using Id = unsigned long;

    // Whether this build can reach an X display at all.
    static bool available();

    explicit ProgramWindow(const std::string& display);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // The window shown on the display (the test's display holds the program's alone), if any.
    std::optional<Id> shown();
    // Asks the window to close, as its close button does.
    void close(Id window);

private:
    void* display_ = nullptr;
};

}  // namespace pos::test
