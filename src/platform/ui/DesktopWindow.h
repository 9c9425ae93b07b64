#pragma once
// A window on the desktop (SDL2) that shows the phone's screen at its point size, scaled for
// the display, turned sideways while a landscape-only screen shows, turns the mouse into
// touches, the wheel into scrolling and the keyboard into text input (Return and Tab move to
// the next field; without a text input, keys tap the controls that answer to them; Ctrl+Q
// quits). Opened only when a display is reachable. A control strip of buttons, with lines of
// status under them, may stand to the right of the screen, where it stays when the screen
// turns. A resized window draws both again at the scale that fits them whole. A frame is drawn
// only when what it shows changed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform {

class Window;
class GraphicsContext;
class Responder;
class Event;

class DesktopWindow {
public:
    // One button of the control strip; its action runs on the main loop.
    struct StripButton {
        std::string title;
        std::function<void()> action;
        // When set, the title shown now (a button that toggles says what it does next).
        std::function<std::string()> currentTitle = nullptr;
    };

    // Whether a display answers (DISPLAY or WAYLAND_DISPLAY set and the video system starts).
    static bool displayAvailable();
    // Null without a display. A scale of 0 takes the default scale (below), and when that is
    // 0 too fits the screen to the display's height.
    static std::unique_ptr<DesktopWindow> open(double scale = 0);
    // The pixels per point of the windows opened from now on without a scale of their own.
    static void setDefaultScale(double scale);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Until stop(), the main loop sleeps on the window's events whenever it has nothing to do
    // (the main thread must be the one running it): input is handled on the main loop as it
    // comes, and before each sleep a frame is shown when the screen or the strip changed since
    // the last one, at most 30 times a second. `onClose` runs on the main loop once the person
    // closed the window.
    void start(std::function<void()> onClose = nullptr);
    void stop();
    // One turn by hand: input events, then a fresh frame.
    void pumpEvents();
    void presentFrame();
    // The person closed the window.
    bool closed() const { return closed_; }
    double scale() const { return scale_; }
    // The pixels on the desktop window now.
    std::shared_ptr<Image> screenshot() const;
    // The application's visible windows composed into one picture of the screen: portrait,
    // or turned while a full-screen window is landscape (portrait windows then stand centred,
    // or at the bottom when they are not full-screen, as the keyboard).
    static std::shared_ptr<Image> composeScreen(double scale);
    // The screen's size in points as the desktop shows it now (turned or not).
    static Size screenSize();
    // Where a window's origin stands in the shown screen.
    static Point windowOrigin(const Window& window, Size shown);
    // The point of the shown screen where a touch lands on the view's centre, when a touch
    // there reaches that view, one inside it or the one that holds it (a cell holding a text)
    // through the windows' hit testing; none when something else covers it, or it stands
    // outside the screen or in no visible window.
    // An overlay leaving the screen covers the view until it is gone; none while the view is in
    // an overlay still appearing.
    static std::optional<Point> touchPointOf(const class View& view);
    // The frames drawn since the window opened (a frame only when something changed).
    unsigned long long framesShown() const { return framesShown_; }

    // The control strip of the windows opened from now on (the application opens its own
    // window when it runs). Without buttons a window shows the screen alone.
    static void setControlStrip(std::vector<StripButton> buttons);
    // The lines shown under the strip's buttons (read at every frame), such as what the card
    // reader's own display shows.
    static void setStripStatus(std::function<std::vector<std::string>()> lines);
    // Asked first with each key typed in the window (a text, Return or Backspace), before the
    // phone's focused field: true when the strip took the key. Null asks nothing.
    using StripKeyHandler = std::function<bool(const std::string& text, bool returnKey, bool backspace)>;
    static void setStripKeyHandler(StripKeyHandler handler);
    // Strip geometry in window points for a screen of the given size: the panel right of the
    // room the screen takes turned either way, as high as that room (empty without buttons),
    // and its buttons top to bottom. Turning the screen moves neither.
    static Rect stripPanel(Size screen, std::size_t count);
    // The window's size in points: the screen's alone without buttons, else the room for the
    // screen turned either way and the strip beside it.
    static Size windowSize(Size screen, std::size_t count);
    static std::vector<Rect> stripButtonFrames(Size screen, std::size_t count);
    static std::optional<std::size_t> stripButtonAt(Size screen, std::size_t count, Point p);
    // The window's picture: the composed screen with the strip drawn right of it.
    static std::shared_ptr<Image> composeWindow(double scale, const std::vector<StripButton>& buttons);
    // What the strip shows now: the buttons' titles and the status lines.
    static std::vector<std::string> stripTexts(const std::vector<StripButton>& buttons);
    // A click (press and release) at window points: when both fall on the same strip button
    // its action is queued on the main loop. Says whether it did.
    [[nodiscard]] static bool clickStrip(const std::vector<StripButton>& buttons, Size screen, Point pressed, Point released);

    // Input put into the window's event queue as the desktop delivers it, for what drives the
    // window as a person would (points are window points); pumpEvents() takes it.
    enum class MouseAction { Press, Drag, Release };
    enum class Key { Return, Tab, Backspace, Delete, Escape, Quit };
    void queueMouse(MouseAction action, Point p);
    void queueWheel(Point p, int lines);
    void queueText(const std::string& text);
    void queueKey(Key key);
    // Whether input put into the queue waits to be taken (thread-safe).
    bool inputQueued() const;
    // The centre of the strip's button whose title is the one shown now, in window points.
    std::optional<Point> stripButtonCentre(const std::string& title) const;

    // A desktop key typed while no text input is first: taps the visible, enabled control
    // whose key equivalent it is, the topmost one a touch on it would reach once the overlays
    // leaving the screen are gone (none in such an overlay). Says whether one was tapped.
    static bool tapKeyEquivalent(const std::string& key);
    // The first responder when it is a text input that typing reaches (no window raised over
    // it, other than one leaving the screen, would take a touch on it); null otherwise.
    static Responder* typingTarget();
    // Return or Tab in a text field: the next field of its window in reading order becomes
    // first (for Return, after the field's own return handling, unless that moved the typing
    // to another input). False when there is none.
    static bool focusNextField(class TextField& field);
    // Scrolls the scroll view under a point of the shown screen by lines of the wheel.
    static bool scrollAt(Point p, double lines);

private:
    struct Native;
    class EventWait;
    // touchPointOf for a touch (null event) or a key (a press event, which passes overlays
    // leaving the screen).
    static std::optional<Point> reachingPoint(const class View& view, const Event* event);
    DesktopWindow(std::unique_ptr<Native> native, double scale);
    // Before the main loop sleeps: the frame owed, then a wait for input until `until`.
    void idle(std::chrono::steady_clock::time_point until);
    void handleInput();
    void handleMouse(int phase, int x, int y);
    void handleKey(int key, unsigned modifiers);
    void handleText(const std::string& text);
    void resizeIfTurned();
    void refit(int pixelWidth, int pixelHeight);
    bool changedSinceLastFrame();
    // The screen's windows drawn into a context whose origin is the screen's top left.
    static void drawScreen(GraphicsContext& context, Size shown);
    // The screen and, right of it, the strip (when there are buttons).
    static void drawWindow(GraphicsContext& context, Size screen, const std::vector<StripButton>& buttons);
    std::unique_ptr<Native> native_;
    double scale_;
    std::vector<StripButton> strip_;
    std::optional<Point> stripPress_;
    bool closed_ = false;
    bool mouseDown_ = false;
    std::shared_ptr<class Window> touchWindow_;
    Point touchOrigin_;
    std::shared_ptr<EventWait> eventWait_;
    std::function<void()> onClose_;
    std::chrono::steady_clock::time_point nextFrameCheck_{};
    Size shownSize_;
    uint64_t shownScene_ = 0;
    bool anyFrame_ = false;
    bool inputSinceFrame_ = false;
    unsigned long long framesShown_ = 0;
    std::unique_ptr<GraphicsContext> frame_;  // the bitmap every frame is drawn into
    Size frameSize_;
};

}  // namespace platform
