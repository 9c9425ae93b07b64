#pragma once
// Clicks on the desktop window as a person makes them: found by the text shown, put into the
// window's event queue and taken from it as the desktop delivers them.
#include <optional>
#include <string>

#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIDriver.h"

namespace testsupport {

// The point of the shown screen where a click reaches a view holding the text; none while no
// such view can be reached.
inline std::optional<platform::Point> pointOfText(const std::string& text) {
    for (const auto& view : platform::UIDriver::findAllByText(text))
        if (auto point = platform::DesktopWindow::touchPointOf(*view)) return point;
    return std::nullopt;
}

// A press and a release at the window point, through the window's event queue.
inline void click(platform::DesktopWindow& desktop, platform::Point p) {
    desktop.queueMouse(platform::DesktopWindow::MouseAction::Press, p);
    desktop.queueMouse(platform::DesktopWindow::MouseAction::Release, p);
    desktop.pumpEvents();
}

}  // namespace testsupport
