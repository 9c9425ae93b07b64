#pragma once
// Gesture recognizers: touches go to the recognizers of the hit view and its ancestors
// before the view; a recognizer moves through its states and calls its actions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Touch.h"

namespace platform {

class GestureRecognizer;
class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer() = default;

    // Target-action: the target only identifies the action for removal.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    bool delaysTouchesBegan = false;
    bool delaysTouchesEnded = true;
    GestureRecognizerDelegate* delegate = nullptr;  // not owned

    // Centroid of the current touches in the view's coordinates (the window's for null).
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    Point locationOfTouch(size_t index, const View* view) const;

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to Possible with no touches, after a sequence ends.
    virtual void reset();

    virtual std::string className() const { return "GestureRecognizer"; }
    // True once the recognizer has begun or recognized in the current sequence.
    bool hasRecognized() const { return recognized_; }
    // Fails the recognizer for the rest of the sequence (another one won).
    void fail();

protected:
    // Moves to a state; Began, Changed, Ended and Cancelled (after a beginning) call the actions.
    void setState(GestureState s);
    TouchSet touches_;
    Point lastLocation_;

private:
    friend class View;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool recognized_ = false;
    std::vector<std::pair<const void*, Action>> actions_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    std::string className() const override { return "TapGestureRecognizer"; }

private:
    Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    size_t minimumNumberOfTouches = 1;
    size_t maximumNumberOfTouches = 10;
    // Movement since the touch went down, in the view's coordinates (its superview's
    // for a null view: the recognizer's own view's superview).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second, in the view's coordinates.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string className() const override { return "PanGestureRecognizer"; }

protected:
    // Whether the pan may start with this movement (the screen-edge pan narrows it).
    virtual bool mayBegin(Point /*startWindow*/, Point /*nowWindow*/) const { return true; }
    Point startWindow_;

private:
    Point currentWindow_, previousWindow_;
    TimePoint previousTime_{}, currentTime_{};
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale = 1;
    double velocity() const { return velocity_; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string className() const override { return "PinchGestureRecognizer"; }

private:
    double distance() const;
    double startDistance_ = 0;
    double velocity_ = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string className() const override { return "LongPressGestureRecognizer"; }

private:
    void cancelTimer();
    Point start_;
    std::shared_ptr<class Timer> timer_;
};

}  // namespace platform
