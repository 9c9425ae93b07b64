/*
 * Holds a centre screen and up to two side screens, together with the open side, the open widths
 * and the gesture settings. Short overloads fill in defaults and pass on to fuller ones, and the
 * left and right setters share one method that takes a DrawerSide. Callers shape the behaviour
 * through public fields, mode masks and callback blocks, which receive the controller itself as an
 * argument. Touches reach it through the gesture delegate override and the pan and tap callbacks,
 * while opening, closing and bouncing can also be asked for by code, with a completion that
 * receives a finished flag.
 */
#pragma once
// A container that shows a centre screen and, optionally, a left and a right drawer lying
// behind it, revealed by moving the centre sideways (by code, a pan or a short bounce).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/ClosingCover.h"
#include "ui/widgets/DrawerCenterContainerView.h"

namespace pos {

// Declared early because the block types below take a DrawerController& before the class is
// defined; for a reference in a std::function signature the declaration is enough.
class DrawerController;

// None also stands for no open drawer: openSide_ starts with it. Left and Right choose the drawer
// in calls that take a side.
enum class DrawerSide { None = 0, Left = 1, Right = 2 };
enum class CenterInteractionMode { None = 0, Full = 1, NavigationBarOnly = 2 };

// Each mode other than None is a bit of its own, so several can be joined with | into
// openDrawerGestureModeMask: panning the navigation bar or the centre view is 2 | 4 = 6.
enum OpenDrawerGestureMode : unsigned {
    OpenDrawerGestureModeNone = 0,
    OpenDrawerGestureModePanningNavigationBar = 2,
    OpenDrawerGestureModePanningCenterView = 4,
    OpenDrawerGestureModeBezelPanningCenterView = 8,
    OpenDrawerGestureModeCustom = 16,
};

// Close modes are bits too, but not interchangeable with the open modes. 2, 4 and 8 match, while
// 16 means a custom gesture there and a tap on the navigation bar here, where custom is 128. Test
// a mask only against the flags of its own enum.
enum CloseDrawerGestureMode : unsigned {
    CloseDrawerGestureModeNone = 0,
    CloseDrawerGestureModePanningNavigationBar = 2,
    CloseDrawerGestureModePanningCenterView = 4,
    CloseDrawerGestureModeBezelPanningCenterView = 8,
    CloseDrawerGestureModeTapNavigationBar = 16,
    CloseDrawerGestureModeTapCenterView = 32,
    CloseDrawerGestureModePanningDrawerView = 64,
    CloseDrawerGestureModeCustom = 128,
};

using DrawerVisualStateBlock = std::function<void(DrawerController&, DrawerSide, double percentVisible)>;
using DrawerGestureShouldRecognizeTouchBlock =
    std::function<bool(DrawerController&, platform::GestureRecognizer&, const platform::Touch&)>;
using DrawerGestureCompletionBlock = std::function<void(DrawerController&, platform::GestureRecognizer&)>;

// Being the gesture delegate itself lets the touch filter read the open side, the masks and the
// views directly, without a helper object.
class DrawerController : public platform::ViewController, public platform::GestureRecognizerDelegate {
public:
    using Completion = std::function<void(bool finished)>;
    using ControllerPtr = std::shared_ptr<platform::ViewController>;

    static constexpr double kDefaultDrawerWidth = 280;
    // Three times the default width: at a steady 840 points per second, a 280-point drawer would
    // be crossed in a third of a second.
    static constexpr double kDefaultVelocity = 840;
    static constexpr double kBezelRange = 20;
    static constexpr double kBounceDistance = 50;
    static constexpr double kPanVelocityThreshold = 200;
    static constexpr double kMinimumPanAnimationVelocity = 400;
    static constexpr unsigned kEaseOutOption = 0x20000;

    DrawerController();
    // Makes a controller owned by a shared_ptr, the form in which self() hands the same object out
    // again.
    static std::shared_ptr<DrawerController> init() { return std::make_shared<DrawerController>(); }
    static std::shared_ptr<DrawerController> initWithCenterViewController(const ControllerPtr& center,
                                                                          const ControllerPtr& left,
                                                                          const ControllerPtr& right);

    // Centre.
    const ControllerPtr& centerViewController() const { return centerViewController_; }
    void setCenterViewController(const ControllerPtr& center) { setCenterViewController(center, false); }
    void setCenterViewController(const ControllerPtr& center, bool animated);
    void setCenterViewControllerWithCloseAnimation(const ControllerPtr& center, bool animated, Completion completion);
    void setCenterViewControllerWithFullCloseAnimation(const ControllerPtr& center, bool animated,
                                                       Completion completion);

    // Drawers.
    const ControllerPtr& leftDrawerViewController() const { return leftDrawerViewController_; }
    const ControllerPtr& rightDrawerViewController() const { return rightDrawerViewController_; }
    // Both setters end in setDrawerViewController, so a change to how a drawer is installed
    // belongs there and reaches both sides.
    void setLeftDrawerViewController(const ControllerPtr& vc) { setDrawerViewController(vc, DrawerSide::Left); }
    void setRightDrawerViewController(const ControllerPtr& vc) { setDrawerViewController(vc, DrawerSide::Right); }
    // The result can be null, so test it before use, as the blocks in DrawerVisualState do before
    // they ask for the view.
    ControllerPtr sideDrawerViewController(DrawerSide side) const;

    // Open widths: 0 while the side has no drawer.
    double maximumLeftDrawerWidth() const { return leftDrawerViewController_ ? maximumLeftDrawerWidth_ : 0; }
    // An answer of 0 does not mean that a width of 0 was set. The getter leaves the stored width
    // alone, so with no right drawer it gives 0 while maximumRightDrawerWidth_ may still hold 280.
    double maximumRightDrawerWidth() const { return rightDrawerViewController_ ? maximumRightDrawerWidth_ : 0; }
    // Passes no completion and does not animate; a caller that wants either calls
    // setMaximumDrawerWidth directly.
    void setMaximumLeftDrawerWidth(double width) { setMaximumDrawerWidth(width, DrawerSide::Left, false, nullptr); }
    void setMaximumRightDrawerWidth(double width) { setMaximumDrawerWidth(width, DrawerSide::Right, false, nullptr); }
    void setMaximumDrawerWidth(double width, DrawerSide side, bool animated, Completion completion);
    // The visible width may be larger than the maximum width, which is why DrawerVisualState takes
    // the larger of the two when it places a drawer.
    double visibleLeftDrawerWidth();
    double visibleRightDrawerWidth();

    // Opening and closing; a request while an animation runs is answered with NO.
    void openDrawerSide(DrawerSide side, bool animated, Completion completion);
    void openDrawerSide(DrawerSide side, bool animated, double velocity, unsigned options, Completion completion);
    void closeDrawerAnimated(bool animated, Completion completion);
    void closeDrawerAnimated(bool animated, double velocity, unsigned options, Completion completion);
    void toggleDrawerSide(DrawerSide side, bool animated, Completion completion);
    // Fills in the default distance of 50 and moves the completion on, as it was already taken by
    // value.
    void bouncePreviewForDrawerSide(DrawerSide side, Completion completion) {
        bouncePreviewForDrawerSide(side, kBounceDistance, std::move(completion));
    }
    void bouncePreviewForDrawerSide(DrawerSide side, double distance, Completion completion);
    double animationDurationForAnimationDistance(double distance) const;

    DrawerSide openSide() const { return openSide_; }
    void setOpenSide(DrawerSide side);
    bool isAnimatingDrawer() const { return animatingDrawer_; }

    // These public fields run no code when assigned, unlike the settings below that have setters,
    // so a new value has an effect only when it is next read.
    double animationVelocity = kDefaultVelocity;
    bool shouldStretchDrawer = true;
    // Both masks start empty, so a caller names each gesture mode it wants for opening and,
    // separately, for closing.
    unsigned openDrawerGestureModeMask = OpenDrawerGestureModeNone;
    unsigned closeDrawerGestureModeMask = CloseDrawerGestureModeNone;
    CenterInteractionMode centerHiddenInteractionMode() const { return centerHiddenInteractionMode_; }
    void setCenterHiddenInteractionMode(CenterInteractionMode mode);
    bool showsShadow() const { return showsShadow_; }
    void setShowsShadow(bool shows);
    bool showsStatusBarBackgroundView() const { return showsStatusBarBackgroundView_; }
    void setShowsStatusBarBackgroundView(bool shows);
    platform::Color statusBarViewBackgroundColor() const;
    void setStatusBarViewBackgroundColor(const platform::Color& color);

    // The percentage is a fraction, not 0 to 100: the ready-made blocks put the drawer in its open
    // place at 1, and some stretch it above 1. This and the two blocks below start empty, and
    // calling an empty std::function throws, so test a block before calling it.
    DrawerVisualStateBlock drawerVisualState;
    DrawerGestureShouldRecognizeTouchBlock gestureShouldRecognizeTouch;
    DrawerGestureCompletionBlock gestureCompletion;
    // The three block setters have the same effect as assigning the public fields; the block is
    // moved in to spare a copy of whatever it captured.
    void setDrawerVisualStateBlock(DrawerVisualStateBlock block) { drawerVisualState = std::move(block); }
    void setGestureShouldRecognizeTouchBlock(DrawerGestureShouldRecognizeTouchBlock block) {
        gestureShouldRecognizeTouch = std::move(block);
    }
    void setGestureCompletionBlock(DrawerGestureCompletionBlock block) { gestureCompletion = std::move(block); }

    // Views (created on first use).
    const std::shared_ptr<platform::View>& childControllerContainerView();
    // Returns the pointer as it stands and creates nothing, so it can be null until the container
    // view has been made.
    const std::shared_ptr<DrawerCenterContainerView>& centerContainerView() const { return centerContainerView_; }
    const std::shared_ptr<platform::View>& dummyStatusBarView();

    // Gestures (installed on the view when it loads).
    void panGestureCallback(platform::PanGestureRecognizer& pan);
    void tapGestureCallback(platform::TapGestureRecognizer& tap);
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;
    // Keeps a dragged centre inside the drawer widths, stretching past them when allowed.
    double roundedOriginXForDrawerConstriants(double originX);
    void finishAnimationForPanGestureWithXVelocity(double xVelocity, Completion completion);

    // Appearance is forwarded by hand.
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    void viewDidLoad() override;
    // With automatic forwarding off, the children learn of appearance changes only if these four
    // overrides pass them on. A path that drops one leaves a child believing it is still hidden or
    // still shown.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    platform::ViewController* childViewControllerForStatusBarStyle() const;
    // Asks the same child as the style does, so the status bar's style and its hiding cannot come
    // from two different screens.
    platform::ViewController* childViewControllerForStatusBarHidden() const {
        return childViewControllerForStatusBarStyle();
    }
    void setNeedsStatusBarAppearanceUpdateIfSupported() { setNeedsStatusBarAppearanceUpdate(); }

    // Rotation answers come from the centre's last child (or the container's own last child).
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override;
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(platform::InterfaceOrientation o) override;

    // Takes the same fraction as the drawerVisualState block: 0.5 is a half-revealed drawer, not
    // half a percent.
    void updateDrawerVisualStateForDrawerSide(DrawerSide side, double percentVisible);
    // The ready-made blocks leave a transform on the drawer's layer, and some also an opacity, an
    // anchor point or rasterization. None of them undoes what another one set, so clearing is a
    // step of its own.
    void resetDrawerVisualStateForDrawerSide(DrawerSide side);
    std::string className() const override { return "DrawerController"; }

private:
    // Gives a shared owner of this controller, which stays alive for as long as the pointer is
    // held, for instance by a callback. The unchecked cast holds because the pointer refers to
    // this very object.
    std::shared_ptr<DrawerController> self() { return std::static_pointer_cast<DrawerController>(shared()); }
    void setDrawerViewController(const ControllerPtr& vc, DrawerSide side);
    void ensureCenterContainerView();
    void prepareToPresentDrawer(DrawerSide side, bool animated);
    void updateShadowForCenterView();
    void applyOvershootTransform(DrawerSide side, double percentVisible);
    // The pointer does not own the screen, so use it at once and do not store it.
    platform::ViewController* rotationAnswerer() const;
    bool isPointInNavigationRect(platform::Point p);
    bool isPointInCenterContent(platform::Point p);
    platform::Rect navigationRect();
    // The answer is a set of mode bits like the masks, so one touch can match several modes. With
    // bits 4 and 8 found and a mask of 8, a bitwise AND leaves 8, a mode that is allowed.
    unsigned possibleOpenGestureModes(platform::GestureRecognizer& recognizer, const platform::Touch& touch);
    unsigned possibleCloseGestureModes(platform::GestureRecognizer& recognizer, const platform::Touch& touch);
    bool customGestureAnswer(platform::GestureRecognizer& recognizer, const platform::Touch& touch);
    void panChanged(platform::PanGestureRecognizer& pan);
    void finishFullClose(const ControllerPtr& oldCenter, const ControllerPtr& center, const ControllerPtr& drawer,
                         DrawerSide side, bool animated, Completion completion);

    // Shared pointers keep the screens alive while they are set. A null drawer pointer is how an
    // empty side is stored, and the maximum width getters test exactly that.
    ControllerPtr centerViewController_, leftDrawerViewController_, rightDrawerViewController_;
    std::shared_ptr<platform::View> childControllerContainerView_;
    std::shared_ptr<DrawerCenterContainerView> centerContainerView_;
    std::shared_ptr<platform::View> dummyStatusBarView_;
    // Over the whole container while the drawer slides shut: a tap there must not reach the
    // drawer's rows or the centre's screen before the drawer is shut.
    ClosingCover closingCover_;
    double maximumLeftDrawerWidth_ = kDefaultDrawerWidth;
    double maximumRightDrawerWidth_ = kDefaultDrawerWidth;
    DrawerSide openSide_ = DrawerSide::None;
    // Starts as NavigationBarOnly rather than None, so a caller that wants another mode has to set
    // it.
    CenterInteractionMode centerHiddenInteractionMode_ = CenterInteractionMode::NavigationBarOnly;
    bool showsShadow_ = true;
    bool showsStatusBarBackgroundView_ = false;
    // Empty until a colour is set, which tells an unset colour from any real one. The public
    // getter returns a plain Color, so it needs an answer for the empty case too.
    std::optional<platform::Color> statusBarViewBackgroundColor_;
    // The null rectangle marks that no starting frame is held yet, which a zero-sized rectangle
    // could not do as clearly.
    platform::Rect startingPanRect_ = platform::Rect::null();
    bool animatingDrawer_ = false;
};

// What any screen inside a drawer container asks of it.
DrawerController* dr_drawerController(const platform::ViewController& vc);
// A free function on the base type, so a screen can ask without storing a pointer to its
// container.
platform::Rect dr_visibleDrawerFrame(const platform::ViewController& vc);

}  // namespace pos
