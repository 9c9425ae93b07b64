#pragma once
// A window on the desktop (SDL2) that shows the phone's screen at its point size, scaled for
// the display, turns the mouse into touches and the keyboard into text input. Opened only
// when a display is reachable. A control strip of buttons may stand to the right of the screen.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform {

class Timer;

class DesktopWindow {
public:
    // One button of the control strip; its action runs on the main loop.
    struct StripButton {
        std::string title;
        std::function<void()> action;
    };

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

    // The control strip of the windows opened from now on (the application opens its own
    // window when it runs). Without buttons a window shows the screen alone.
    static void setControlStrip(std::vector<StripButton> buttons);
    // Strip geometry in window points for a screen of the given size: the panel right of the
    // screen, full height (empty without buttons), and its buttons top to bottom.
    static Rect stripPanel(Size screen, std::size_t count);
    static std::vector<Rect> stripButtonFrames(Size screen, std::size_t count);
    static std::optional<std::size_t> stripButtonAt(Size screen, std::size_t count, Point p);
    // The window's picture: the composed screen with the strip drawn right of it.
    static std::shared_ptr<Image> composeWindow(double scale, const std::vector<StripButton>& buttons);
    // A click (press and release) at window points: when both fall on the same strip button
    // its action is queued on the main loop. Says whether it did.
    [[nodiscard]] static bool clickStrip(const std::vector<StripButton>& buttons, Size screen, Point pressed, Point released);

private:
    struct Native;
    DesktopWindow(std::unique_ptr<Native> native, double scale);
    void handleMouse(int phase, int x, int y);
    std::unique_ptr<Native> native_;
    double scale_;
    std::vector<StripButton> strip_;
    std::optional<Point> stripPress_;
    bool closed_ = false;
    bool mouseDown_ = false;
    std::shared_ptr<class Window> touchWindow_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform
