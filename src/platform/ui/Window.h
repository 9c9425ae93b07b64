#pragma once
// A window: the root of a view tree at a level above or below other windows, with the key
// status, a root view controller, touch input routed through hit testing and gesture
// recognizers, and rendering of its content to an image.
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

class GestureRecognizer;
class ViewController;

class Window : public View {
public:
    static constexpr double levelNormal = 0;
    static constexpr double levelStatusBar = 1000;
    static constexpr double levelAlert = 2000;
    static constexpr const char* didBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
    static constexpr const char* didResignKeyNotification = "UIWindowDidResignKeyNotification";

    // A window as large as the main screen by default; hidden until made visible.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    double windowLevel = levelNormal;

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<ViewController>& vc);

    Window* window() const override { return const_cast<Window*>(this); }

    // Touch input in window coordinates: one point per finger, in the same order in every
    // call of a sequence.
    void sendTouches(TouchPhase phase, const std::vector<Point>& points);
    void touchDown(Point p) { sendTouches(TouchPhase::Began, {p}); }
    void touchMove(Point p) { sendTouches(TouchPhase::Moved, {p}); }
    void touchUp(Point p) { sendTouches(TouchPhase::Ended, {p}); }
    // A desktop key's tap on the control under the point: a touch down and up whose hit testing
    // passes overlays leaving the screen, as a key does.
    void tapForKey(Point p);
    bool isTracking() const { return !active_.empty(); }

    // Lays out and draws the window's tree into a new image of its size.
    std::shared_ptr<Image> renderImage(double scale = 1);
    // Lays out and draws the window where it stands on the screen, into a context whose
    // coordinates are the screen's.
    void renderOnScreen(GraphicsContext& context);

    std::string className() const override { return "Window"; }

    // A full-screen window turns to landscape while its root allows only landscape (done
    // before each render and touch sequence; the desktop window asks before it lays out).
    void followInterfaceOrientation();

private:
    void sendTouches(TouchPhase phase, const std::vector<Point>& points, EventType cause);
    void beginSequence(const std::shared_ptr<View>& hit);
    void dispatch(TouchPhase phase, const TouchSet& changed);
    void resolveWinners(const Event& event);
    void endSequence();
    void rootAppearance(bool appearing);

    std::shared_ptr<ViewController> rootViewController_;
    TouchSet active_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<View> touchView_;
    bool viewCancelled_ = false;
    TimePoint lastTapTime_{};
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace platform
