#pragma once
// A window on the desktop (SDL2) that shows the phone's screen at its point size, scaled for
// the display, turns the mouse into touches and the keyboard into text input. Opened only
// when a display is reachable.
#include <memory>

#include "platform/graphics/Image.h"

namespace platform {

class Timer;

class DesktopWindow {
public:
    // Whether a display answers (DISPLAY or WAYLAND_DISPLAY set and the video system starts).
    static bool displayAvailable();
    // Null without a display. A scale of 0 fits the screen to the display's height.
    static std::unique_ptr<DesktopWindow> open(double scale = 0);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Shows frames and handles input on the main loop, 30 times a second, until stop().
    void start();
    void stop();
    // One turn by hand: input events, then a fresh frame.
    void pumpEvents();
    void presentFrame();
    // The person closed the window.
    bool closed() const { return closed_; }
    double scale() const { return scale_; }
    // The pixels on the desktop window now.
    std::shared_ptr<Image> screenshot() const;
    // The application's visible windows composed into one picture of the screen.
    static std::shared_ptr<Image> composeScreen(double scale);

private:
    struct Native;
    DesktopWindow(std::unique_ptr<Native> native, double scale);
    void handleMouse(int phase, int x, int y);
    std::unique_ptr<Native> native_;
    double scale_;
    bool closed_ = false;
    bool mouseDown_ = false;
    std::shared_ptr<class Window> touchWindow_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform
