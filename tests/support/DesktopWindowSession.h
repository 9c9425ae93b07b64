#pragma once
// The desktop window on the shared virtual display, for tests that put clicks and keys into its
// event queue: why none can open here (the test then skips), and waits that take the window's
// events while they poll and fail when their real bound passes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"

namespace testsupport {

// Why no desktop window can open here; nothing when one can.
inline std::optional<std::string> whyNoDesktopWindow() {
    if (!test::useSharedVirtualDisplay()) return std::string("Xvfb could not start");
    if (!platform::DesktopWindow::displayAvailable()) return std::string("no SDL video on the virtual display");
    return std::nullopt;
}

// Runs the main loop, taking the window's queued events, until the predicate holds (true) or
// the real bound passes (false).
inline bool waitTakingEvents(platform::DesktopWindow& desktop, const std::function<bool()>& predicate,
                             std::chrono::steady_clock::duration bound) {
    return runUntilReal(
        [&] {
            desktop.pumpEvents();
            return predicate();
        },
        bound);
}

// Where a person clicks a view holding the text inside the view `within` (the whole shown
// screen when null), once one can be reached before the bound passes.
inline std::optional<platform::Point> waitForPointOfText(platform::DesktopWindow& desktop, const std::string& text,
                                                         std::chrono::steady_clock::duration bound,
                                                         platform::View* within = nullptr) {
    std::optional<platform::Point> where;
    waitTakingEvents(
        desktop,
        [&] {
            if (within && within->window()) within->window()->layoutIfNeeded();
            for (const auto& view : platform::UIDriver::findAllByText(text, within))
                if ((where = platform::DesktopWindow::touchPointOf(*view))) return true;
            return false;
        },
        bound);
    return where;
}

}  // namespace testsupport
