#pragma once
// A rectangle on the screen: the view tree with frame, bounds, centre and transform over
// its own layer, appearance, tags, user interaction, layout and drawing hooks, hit testing,
// coordinate conversion, gesture recognizers and block animations on the platform clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace platform {

class GestureRecognizer;
class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4, Top = 5,
    Bottom = 6, Left = 7, Right = 8, TopLeft = 9, TopRight = 10, BottomLeft = 11, BottomRight = 12,
};

enum class TintAdjustmentMode { Automatic = 0, Normal = 1, Dimmed = 2 };

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

// Block animation options (the bits the phone uses).
enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    LayoutSubviews = 1 << 0,
    AllowUserInteraction = 1 << 1,
    BeginFromCurrentState = 1 << 2,
    Repeat = 1 << 3,
    Autoreverse = 1 << 4,
    CurveEaseInOut = 0 << 16,
    CurveEaseIn = 1 << 16,
    CurveEaseOut = 2 << 16,
    CurveLinear = 3 << 16,
    TransitionNone = 0 << 20,
    TransitionFlipFromLeft = 1 << 20,
    TransitionFlipFromRight = 2 << 20,
    TransitionCurlUp = 3 << 20,
    TransitionCurlDown = 4 << 20,
    TransitionCrossDissolve = 5 << 20,
    TransitionFlipFromTop = 6 << 20,
    TransitionFlipFromBottom = 7 << 20,
};

class View : public Responder, public LayerDelegate {
public:
    using AnimationBlock = std::function<void()>;
    using CompletionBlock = std::function<void(bool finished)>;

    explicit View(const Rect& frame = Rect());
    // A view over a layer of a subclass (shape, gradient).
    View(const Rect& frame, std::shared_ptr<Layer> layer);
    ~View() override;

    std::shared_ptr<View> shared() { return std::static_pointer_cast<View>(shared_from_this()); }
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // Geometry.
    Rect frame() const { return layer_->frame(); }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point c) { layer_->setPosition(c); }
    AffineTransform transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& t) { layer_->setTransform(t); }

    // Appearance.
    double alpha() const { return layer_->opacity; }
    void setAlpha(double a) { layer_->opacity = a; }
    bool isHidden() const { return layer_->hidden; }
    virtual void setHidden(bool hidden) { layer_->hidden = hidden; }
    Color backgroundColor() const { return layer_->backgroundColor; }
    virtual void setBackgroundColor(const Color& c) { layer_->backgroundColor = c; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    bool isOpaque() const { return layer_->opaque; }
    void setOpaque(bool o) { layer_->opaque = o; }
    ContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(ContentMode m) { contentMode_ = m; setNeedsDisplay(); }
    // The own tint or the nearest ancestor's; dimmed to grey when the adjustment mode says so.
    Color tintColor() const;
    void setTintColor(const Color& c);
    TintAdjustmentMode tintAdjustmentMode() const { return tintAdjustmentMode_; }
    void setTintAdjustmentMode(TintAdjustmentMode mode);
    // Called on the view and its subtree when the tint seen by them changed.
    virtual void tintColorDidChange() {}

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // An overlay on its way off the screen (fading or sliding out) is leaving: until it is hidden
    // or taken out of its window it still covers its place for touches however far it has faded,
    // and neither it nor anything in it takes one; a desktop key passes it by.
    bool isLeaving() const { return leaving_; }
    void setLeaving(bool leaving) { leaving_ = leaving; }
    // Whether this view or one that holds it is leaving.
    bool isWithinLeaving() const;
    // An overlay coming onto the screen is appearing for the length of its entrance: like a
    // leaving one it covers its place for touches and keys, and neither it nor anything in it
    // takes one, so a tap made before a person could see it (a double click's second click on
    // the alert the first one opened) goes nowhere. It takes touches once the entrance is over.
    // Every moving screen keeps this rule: an overlay's fade or slide in, a fading-in page, a
    // modal presentation and a navigation push, pop or root swap (for the stack's whole view,
    // bar included) hold their view appearing from the first frame to the last.
    bool isAppearing() const { return appearing_; }
    void setAppearing(bool appearing);
    // Appearing from now until the entrance of that length has ended on the platform clock.
    void appearFor(double entranceSeconds);
    // Appearing from now until endEntrance is given the number returned: an entrance that ends
    // with a piece of work rather than after a set time. A later entrance outlives an earlier
    // one's end.
    unsigned long long beginEntrance();
    void endEntrance(unsigned long long entrance);
    // Whether this view or one that holds it is appearing.
    bool isWithinAppearing() const;
    // Whether a touch that reaches this view goes nowhere: it, or an overlay holding it, is
    // appearing or leaving.
    bool isWithinPassingOverlay() const { return isWithinLeaving() || isWithinAppearing(); }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

    // Tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(size_t index1, size_t index2);
    bool isDescendantOf(const View* view) const;
    // The window the view is in, null when not in one.
    virtual Window* window() const;
    // The controller whose root view this is (not owned).
    ViewController* viewController() const { return viewController_; }
    void setViewController(ViewController* vc) { viewController_ = vc; }

    // Whether the view stands in a window that is shown. A view off screen (in no window, in a
    // hidden one, or taken out of its window under a pushed screen) lets its animations and
    // timers rest, so that it does not wake the main loop for a picture nobody sees.
    bool isInVisibleWindow() const;
    // Whether the view can be seen: in a shown window, neither it nor a view holding it hidden
    // or fully transparent, and not covered whole by an opaque view stacked above it (in its
    // window or in a window above).
    bool isVisibleOnScreen() const;
    // Called on the view and every view inside it when isInVisibleWindow() may have changed,
    // and on the views registered with OnScreenWatch when what covers them may have.
    virtual void onScreenDidChange() {}

    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Layout.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when marked) and then its subviews, depth first.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size /*size*/) const { return bounds().size; }
    void sizeToFit();
    virtual Size intrinsicContentSize() const { return {-1, -1}; }

    // Drawing: drawRect draws the view's own content in its bounds' coordinates.
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    void drawLayer(Layer& layer, GraphicsContext& context) override;
    void layoutSublayersOfLayer(Layer& layer) override;
    // A screen changed by a transition on its layer, with or without a slide of the stack, owns
    // its touches and keys until the transition ends, as any entrance does.
    void layerRunsTransition(Layer& layer, double seconds) override;

    // Hit testing, in this view's bounds coordinates. The event says whether a touch or a desktop
    // key is hit tested (null: a touch).
    virtual std::shared_ptr<View> hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // Conversion between views of one tree; a null view means the window's coordinates.
    Point convertPointTo(Point p, const View* view) const;
    Point convertPointFrom(Point p, const View* view) const;
    Rect convertRectTo(const Rect& r, const View* view) const;
    Rect convertRectFrom(const Rect& r, const View* view) const;

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // Responder chain: the view's controller, else its superview.
    Responder* nextResponder() const override;
    // Asks the first responder in this view's subtree to resign.
    bool endEditing(bool force);

    // Block animations. The animations block runs at once, so the final state is applied;
    // the completion runs on the main loop after delay + duration on the platform clock,
    // completions in the order in which they fall due.
    static void animate(double duration, double delay, unsigned options, AnimationBlock animations,
                        CompletionBlock completion = nullptr);
    static void animate(double duration, AnimationBlock animations, CompletionBlock completion = nullptr);
    static void animateWithSpring(double duration, double delay, double damping, double velocity,
                                  unsigned options, AnimationBlock animations, CompletionBlock completion = nullptr);
    static void transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                           AnimationBlock animations, CompletionBlock completion = nullptr);
    // Replaces fromView by toView in fromView's superview.
    static void transition(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView,
                           double duration, unsigned options, CompletionBlock completion = nullptr);
    static void performWithoutAnimation(const AnimationBlock& actions);
    // The older begin/commit style.
    static void beginAnimations(const std::string& animationId);
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(unsigned curveOption);
    static void setAnimationRepeatCount(double count);
    static void setAnimationDidStop(std::function<void(const std::string& animationId, bool finished)> block);
    static void commitAnimations();
    // True inside an animations block (for views that animate their own changes).
    static bool isAnimating();
    static double currentAnimationDuration();

    // A short name of the view's class for lookups ("Label", "Button", ...).
    virtual std::string className() const { return "View"; }
    // The texts a person reads on the view itself (not its subviews), for the test driver.
    virtual std::vector<std::string> visibleTexts() const { return {}; }

protected:
    void resizeSubviews(Size oldSize);

private:
    friend class Window;
    void setSuperviewInternal(View* superview);
    void notifyWindowChange(Window* oldWindow, Window* newWindow);
    void notifyOnScreenChange();
    void autoresize(Size oldSuperSize, Size newSuperSize);

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    ViewController* viewController_ = nullptr;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Color tintColor_;
    bool hasTintColor_ = false;
    TintAdjustmentMode tintAdjustmentMode_ = TintAdjustmentMode::Automatic;
    void notifyTintChange();
    int tag_ = 0;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool leaving_ = false;
    bool appearing_ = false;
    // Counts entrances, so that the end of an earlier one leaves a later one appearing.
    unsigned long long entrance_ = 0;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    bool needsLayout_ = true;
};

}  // namespace platform
