/*
 * Slides a centre container sideways to uncover a left or right drawer behind it. The container's
 * x is the shared measure: above 0 the left drawer shows, below 0 the right one, and 0 is closed.
 * Touches are first checked against the gesture masks; a pan then moves the centre directly and
 * ends in the same open and close methods that callers use. While one of those animates,
 * animatingDrawer_ makes a further open or close answer false. openSide_ changes when a slide
 * completes or when a pan crosses 0, and child controllers get their begin and end appearance
 * calls around these moves.
 */
#include "ui/widgets/DrawerController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Transaction.h"

using namespace platform;

namespace pos {

namespace {

// The shortest animation, kept at the single-precision value the layouts were tuned with.
constexpr double kMinimumAnimationDuration = static_cast<double>(0.15f);
constexpr double kFullCloseSecondDelay = static_cast<double>(0.1f);
// Share of the centre strip left visible at full width that a stretched pan is measured by; see
// roundedOriginXForDrawerConstriants.
constexpr double kOvershootFactor = static_cast<double>(0.1f);
constexpr double kStatusBarHeight = 20;
// Offsets in 128ths of the bounce distance, so 64 is half way. They form three hops with peaks of
// 128, 64 and 32, and begin and end at 0 so that the centre comes back to rest.
constexpr int kBounceSteps[] = {0,  32, 60, 83, 100, 114, 124, 128, 128, 124, 114, 100, 83, 60, 32, 0,
                                24, 42, 54, 62, 64,  62,  54,  42,  24,  0,   18,  28,  32, 28, 18, 0};

double durationFor(double distance, double velocity, bool animated) {
    // Distance and velocity may carry a sign, so both are taken as absolute values; the velocity
    // must not be 0. At 800 points a second, 280 points take 0.35 seconds, while 40 points would
    // take 0.05 and are raised to the minimum.
    if (!animated) return 0;
    return std::max(std::abs(distance) / std::abs(velocity), kMinimumAnimationDuration);
}

void call(const DrawerController::Completion& completion, bool finished) {
    if (completion) completion(finished);
}

int majorSystemVersion() {
    std::string version = DeviceSettings::systemVersion();
    // Cuts at the first dot, so "10.3.1" gives 10. Without a dot the whole string is read, and
    // text that is not a number gives 0.
    return std::atoi(version.substr(0, version.find('.')).c_str());
}

}  // namespace

DrawerController::DrawerController() = default;

std::shared_ptr<DrawerController> DrawerController::initWithCenterViewController(const ControllerPtr& center,
                                                                                 const ControllerPtr& left,
                                                                                 const ControllerPtr& right) {
    auto drawer = init();
    drawer->setCenterViewController(center);
    drawer->setLeftDrawerViewController(left);
    drawer->setRightDrawerViewController(right);
    return drawer;
}

// ---- views ----

const std::shared_ptr<View>& DrawerController::childControllerContainerView() {
    if (!childControllerContainerView_) {
        auto root = view();
        childControllerContainerView_ = std::make_shared<View>(root->bounds());
        childControllerContainerView_->setBackgroundColor(Color::clearColor());
        childControllerContainerView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        root->addSubview(childControllerContainerView_);
    }
    return childControllerContainerView_;
}

const std::shared_ptr<View>& DrawerController::dummyStatusBarView() {
    // Created on first use with the current colour and visibility, so settings made before the bar
    // existed still take effect.
    if (!dummyStatusBarView_) {
        auto root = view();
        dummyStatusBarView_ = std::make_shared<View>(Rect(0, 0, root->bounds().width(), kStatusBarHeight));
        dummyStatusBarView_->setAutoresizingMask(FlexibleWidth);
        dummyStatusBarView_->setBackgroundColor(statusBarViewBackgroundColor());
        dummyStatusBarView_->setHidden(!showsStatusBarBackgroundView_);
        root->addSubview(dummyStatusBarView_);
    }
    return dummyStatusBarView_;
}

void DrawerController::viewDidLoad() {
    childControllerContainerView()->setBackgroundColor(Color::clearColor());
    auto pan = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { panGestureCallback(static_cast<PanGestureRecognizer&>(g)); });
    // As delegate, this controller is asked in gestureRecognizerShouldReceiveTouch whether a touch
    // may start the pan or the tap.
    pan->delegate = this;
    view()->addGestureRecognizer(pan);
    auto tap = std::make_shared<TapGestureRecognizer>(
        [this](GestureRecognizer& g) { tapGestureCallback(static_cast<TapGestureRecognizer&>(g)); });
    tap->delegate = this;
    view()->addGestureRecognizer(tap);
}

void DrawerController::ensureCenterContainerView() {
    if (centerContainerView_) return;
    auto container = childControllerContainerView();
    centerContainerView_ = std::make_shared<DrawerCenterContainerView>(container->bounds());
    centerContainerView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    centerContainerView_->setBackgroundColor(Color::clearColor());
    // The container holds copies of the open side and interaction mode for its hit testing. Both
    // may have been set before it existed, so they are copied here; setOpenSide and
    // setCenterHiddenInteractionMode keep them in step later.
    centerContainerView_->openSide = static_cast<int>(openSide_);
    centerContainerView_->centerInteractionMode = static_cast<int>(centerHiddenInteractionMode_);
    container->addSubview(centerContainerView_);
}

// ---- centre ----

void DrawerController::setCenterViewController(const ControllerPtr& center, bool animated) {
    // An animated call leaves part of the work to its caller: the begin and end appearance calls
    // for the old and new centre, and the final didMoveToParentViewController, since these belong
    // at the ends of the caller's animation. An unanimated call does all of it here.
    ensureCenterContainerView();
    if (centerViewController_) {
        if (!animated) centerViewController_->beginAppearanceTransition(false, false);
        centerViewController_->removeFromParentViewController();
        centerViewController_->view()->removeFromSuperview();
        if (!animated) centerViewController_->endAppearanceTransition();
    }
    centerViewController_ = center;
    // A null centre removes the old one and leaves the container empty.
    if (!center) return;
    addChildViewController(center);
    auto container = childControllerContainerView();
    center->view()->setFrame(container->bounds());
    center->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    centerContainerView_->addSubview(center->view());
    // The drawers share this parent view, so the centre is raised above them to cover them while
    // closed.
    container->bringSubviewToFront(centerContainerView_.get());
    updateShadowForCenterView();
    if (!animated) {
        center->beginAppearanceTransition(true, false);
        center->endAppearanceTransition();
        center->didMoveToParentViewController(this);
    }
}

void DrawerController::setCenterViewControllerWithCloseAnimation(const ControllerPtr& center, bool animated,
                                                                 Completion completion) {
    // Read before the swap, because it decides whether there is a drawer to slide shut.
    DrawerSide side = openSide_;
    setCenterViewController(center, animated);
    if (side == DrawerSide::None) {
        if (center) {
            center->beginAppearanceTransition(true, false);
            center->endAppearanceTransition();
            center->didMoveToParentViewController(this);
        }
        // With no drawer open there is no slide, which the completion learns from false.
        call(completion, false);
        return;
    }
    updateDrawerVisualStateForDrawerSide(side, 1.0);
    if (center) center->beginAppearanceTransition(true, animated);
    auto strong = self();
    // A close refused because another slide is running also calls back, with false, so the
    // appearance transition begun above still gets its end call.
    closeDrawerAnimated(animated, [strong, center, completion](bool finished) {
        if (center) {
            center->endAppearanceTransition();
            center->didMoveToParentViewController(strong.get());
        }
        call(completion, finished);
    });
}

void DrawerController::setCenterViewControllerWithFullCloseAnimation(const ControllerPtr& center, bool animated,
                                                                     Completion completion) {
    DrawerSide side = openSide_;
    if (side == DrawerSide::None || !animated) {
        setCenterViewController(center, animated);
        if (side != DrawerSide::None) closeDrawerAnimated(animated, std::move(completion));
        return;
    }
    // Works in two slides. The old centre first leaves past the edge it was already moved towards,
    // then finishFullClose swaps in the new one out of sight and slides it back over the drawer.
    auto drawer = sideDrawerViewController(side);
    auto container = childControllerContainerView();
    double width = container->bounds().width();
    double hidingX = side == DrawerSide::Left ? width : -width;
    Rect hiding = centerContainerView_->frame();
    // With a container 320 wide and the left drawer open at 280, the centre goes on to x 320, so
    // the distance is 40, measured before the frame is changed.
    double distance = std::abs(hiding.minX() - hidingX);
    hiding.origin.x = hidingX;
    auto oldCenter = centerViewController_;
    // Ended in finishFullClose once the old centre has been taken out.
    if (oldCenter) oldCenter->beginAppearanceTransition(false, animated);
    // Stays on across both slides and comes off in the second one's completion.
    closingCover_.cover(view());
    auto strong = self();
    View::animate(
        animationDurationForAnimationDistance(distance), 0, 0,
        [&] {
            centerContainerView_->setFrame(hiding);
            // The drawer grows to the full container meanwhile, so no gap opens where the centre
            // was.
            if (drawer) drawer->view()->setFrame(container->bounds());
        },
        [strong, oldCenter, center, drawer, side, animated, completion](bool) {
            strong->finishFullClose(oldCenter, center, drawer, side, animated, completion);
        });
}

void DrawerController::finishFullClose(const ControllerPtr& oldCenter, const ControllerPtr& center,
                                       const ControllerPtr& drawer, DrawerSide side, bool animated,
                                       Completion completion) {
    Rect remembered = centerContainerView_->frame();
    setCenterViewController(center, animated);
    if (oldCenter) oldCenter->endAppearanceTransition();
    // The swap is done with the container still outside, so the new centre starts its slide from
    // the place where the old one left.
    centerContainerView_->setFrame(remembered);
    updateDrawerVisualStateForDrawerSide(side, 1.0);
    // setCenterViewController was told the change is animated and so made no appearance calls;
    // they are begun here and ended in the completion below.
    if (center) center->beginAppearanceTransition(true, animated);
    if (drawer) drawer->beginAppearanceTransition(false, animated);
    auto container = childControllerContainerView();
    auto strong = self();
    View::animate(
        animationDurationForAnimationDistance(container->bounds().width()), kFullCloseSecondDelay, 0,
        [&] {
            centerContainerView_->setFrame(container->bounds());
            updateDrawerVisualStateForDrawerSide(side, 0.0);
        },
        [strong, center, drawer, side, completion](bool finished) {
            if (center) {
                center->endAppearanceTransition();
                center->didMoveToParentViewController(strong.get());
            }
            if (drawer) {
                drawer->endAppearanceTransition();
                // The transform is reset before the frame is set, because a frame is not
                // meaningful on a view with a transform that is not the identity. The frame then
                // takes the drawer from full width back to its usual width.
                strong->resetDrawerVisualStateForDrawerSide(side);
                drawer->view()->setFrame(dr_visibleDrawerFrame(*drawer));
            }
            strong->closingCover_.uncover();
            // Comes last before the callback, since it hides the drawer views; the completion thus
            // sees a closed container.
            strong->setOpenSide(DrawerSide::None);
            call(completion, finished);
        });
}

// ---- drawers ----

DrawerController::ControllerPtr DrawerController::sideDrawerViewController(DrawerSide side) const {
    // None gives null, as does a side without a controller, so callers test the result instead of
    // the side.
    if (side == DrawerSide::Left) return leftDrawerViewController_;
    if (side == DrawerSide::Right) return rightDrawerViewController_;
    return nullptr;
}

void DrawerController::setDrawerViewController(const ControllerPtr& vc, DrawerSide side) {
    // Anything but Left selects the right slot, so callers must pass Left or Right.
    ControllerPtr& slot = side == DrawerSide::Left ? leftDrawerViewController_ : rightDrawerViewController_;
    if (slot) {
        slot->beginAppearanceTransition(false, false);
        slot->view()->removeFromSuperview();
        slot->endAppearanceTransition();
        slot->removeFromParentViewController();
    }
    slot = vc;
    if (!vc) return;
    addChildViewController(vc);
    auto container = childControllerContainerView();
    auto drawerView = vc->view();
    // A drawer replaced while its side is open must be seen at once, so it goes directly below the
    // centre and gets its appearance calls. Otherwise it waits hidden at the very back until
    // prepareToPresentDrawer shows it.
    if (openSide_ == side && centerContainerView_ && centerContainerView_->superview() == container.get()) {
        container->insertSubviewBelow(drawerView, centerContainerView_.get());
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
    } else {
        container->addSubview(drawerView);
        container->sendSubviewToBack(drawerView.get());
        drawerView->setHidden(true);
    }
    vc->didMoveToParentViewController(this);
    // The flexible margin lies on the inner side, which keeps a left drawer at the left edge and a
    // right drawer at the right edge when the container changes width.
    drawerView->setAutoresizingMask(side == DrawerSide::Left ? (FlexibleRightMargin | FlexibleHeight)
                                                             : (FlexibleLeftMargin | FlexibleHeight));
    // Needs the slot and the parent link set above: dr_visibleDrawerFrame walks up the parents to
    // find this container and compares the slots, and returns a null rectangle if either fails.
    drawerView->setFrame(dr_visibleDrawerFrame(*vc));
}

void DrawerController::prepareToPresentDrawer(DrawerSide side, bool animated) {
    // For None, which a pan passes when the centre is back at 0, this comes out as Left; that
    // drawer is hidden and the method returns at the missing drawer below.
    DrawerSide other = side == DrawerSide::Left ? DrawerSide::Right : DrawerSide::Left;
    auto container = childControllerContainerView();
    if (auto otherDrawer = sideDrawerViewController(other)) {
        container->sendSubviewToBack(otherDrawer->view().get());
        otherDrawer->view()->setHidden(true);
    }
    auto drawer = sideDrawerViewController(side);
    if (!drawer) return;
    drawer->view()->setHidden(false);
    // Clears what an earlier stretch or visual state callback left behind, before the frame is set
    // and the state for 0 per cent is applied.
    resetDrawerVisualStateForDrawerSide(side);
    drawer->view()->setFrame(dr_visibleDrawerFrame(*drawer));
    updateDrawerVisualStateForDrawerSide(side, 0.0);
    // Begins the appearance transition but does not end it; whoever calls this method must do so,
    // at once in a pan or in the completion of an animation.
    drawer->beginAppearanceTransition(true, animated);
}

// ---- widths ----

void DrawerController::setMaximumDrawerWidth(double width, DrawerSide side, bool animated, Completion completion) {
    // Stays 0 for side None, where no width changes and the completion still gets true.
    double old = 0;
    if (side == DrawerSide::Left) {
        old = maximumLeftDrawerWidth_;
        maximumLeftDrawerWidth_ = width;
    } else if (side == DrawerSide::Right) {
        old = maximumRightDrawerWidth_;
        maximumRightDrawerWidth_ = width;
    }
    auto drawer = sideDrawerViewController(side);
    if (openSide_ == side && side != DrawerSide::None) {
        // The time follows the change in width, not the width: going from 280 to 320 is a move of
        // 40 points.
        double duration = durationFor(width - old, animationVelocity, animated);
        auto strong = self();
        View::animate(
            duration, 0, 0,
            [&] {
                Rect frame = centerContainerView_->frame();
                // The centre's x equals the width of the open drawer, negative for the right one,
                // so both frames change together in one animation.
                frame.origin.x = side == DrawerSide::Left ? width : -width;
                centerContainerView_->setFrame(frame);
                if (drawer) drawer->view()->setFrame(dr_visibleDrawerFrame(*drawer));
            },
            [strong, completion](bool finished) { call(completion, finished); });
        return;
    }
    if (drawer) drawer->view()->setFrame(dr_visibleDrawerFrame(*drawer));
    call(completion, true);
}

double DrawerController::visibleLeftDrawerWidth() {
    if (!centerContainerView_) return 0;
    double x = centerContainerView_->frame().minX();
    // A negative x means that the right drawer is showing, so nothing of the left one is.
    return x > 0 ? x : 0;
}

double DrawerController::visibleRightDrawerWidth() {
    if (!centerContainerView_) return 0;
    Rect frame = centerContainerView_->frame();
    if (frame.minX() >= 0) return 0;
    // Measures from the centre's right edge to the container's: with a width of 320 and the centre
    // at x -260, the edge is at 60 and 260 points show.
    return childControllerContainerView()->bounds().width() - frame.maxX();
}

double DrawerController::animationDurationForAnimationDistance(double distance) const {
    // Expects a distance that is not negative; the callers pass an absolute value or a width.
    return std::max(distance / animationVelocity, kMinimumAnimationDuration);
}

// ---- open and close ----

void DrawerController::openDrawerSide(DrawerSide side, bool animated, Completion completion) {
    openDrawerSide(side, animated, animationVelocity, 0, std::move(completion));
}

void DrawerController::openDrawerSide(DrawerSide side, bool animated, double velocity, unsigned options,
                                      Completion completion) {
    auto drawer = sideDrawerViewController(side);
    // A side without a drawer has nothing to open: answer at once and stay usable.
    if (animatingDrawer_ || !drawer) {
        call(completion, false);
        return;
    }
    // Set for animated slides and cleared in the completion, so that a second open or close is
    // refused in between.
    animatingDrawer_ = animated;
    // From the start of its slide the drawer owns every touch on the container: neither its rows
    // nor the centre sliding aside take a tap made before the drawer is shown.
    view()->setAppearing(animated);
    ensureCenterContainerView();
    // Prepares the drawer if nothing of it shows yet. With a left drawer from 0 to 280, a centre
    // at x 0 covers it and it is prepared; a centre dragged to x 100 leaves part of it visible,
    // and panChanged has prepared it already, so a second begin call is avoided.
    Rect visible = childControllerContainerView()->bounds().intersection(drawer->view()->frame());
    if (visible.isNull() || centerContainerView_->frame().contains(visible)) prepareToPresentDrawer(side, animated);

    Rect target = centerContainerView_->frame();
    // Taken from the present position, before the target's x is replaced, so a half-open drawer
    // gets a shorter slide.
    double distance =
        std::abs(target.minX() - (side == DrawerSide::Left ? maximumLeftDrawerWidth() : -maximumRightDrawerWidth()));
    target.origin.x = side == DrawerSide::Left ? maximumLeftDrawerWidth() : -maximumRightDrawerWidth();
    auto strong = self();
    View::animate(
        durationFor(distance, velocity, animated), 0, options,
        [&] {
            setNeedsStatusBarAppearanceUpdateIfSupported();
            centerContainerView_->setFrame(target);
            updateDrawerVisualStateForDrawerSide(side, 1.0);
        },
        [strong, drawer, side, completion](bool finished) {
            strong->view()->setAppearing(false);
            // When a pan opened this side, panChanged has already set openSide_ and ended the
            // appearance transition, so a second end call is left out. This test must come before
            // setOpenSide, which makes the two equal.
            if (side != strong->openSide_) drawer->endAppearanceTransition();
            strong->setOpenSide(side);
            // Removes the stretch that remains if the drawer had been pulled beyond its full
            // width.
            strong->resetDrawerVisualStateForDrawerSide(side);
            strong->animatingDrawer_ = false;
            call(completion, finished);
        });
}

void DrawerController::closeDrawerAnimated(bool animated, Completion completion) {
    closeDrawerAnimated(animated, animationVelocity, 0, std::move(completion));
}

void DrawerController::closeDrawerAnimated(bool animated, double velocity, unsigned options, Completion completion) {
    if (animatingDrawer_) {
        call(completion, false);
        return;
    }
    animatingDrawer_ = animated;
    ensureCenterContainerView();
    // A desktop key reaches the centre's screen from this moment; touches wait for the slide.
    centerContainerView_->openSide = static_cast<int>(DrawerSide::None);
    if (animated) closingCover_.cover(view());
    Rect target = childControllerContainerView()->bounds();
    // The side comes from where the centre really stands, not from openSide_. With the centre at x
    // 140 and a left width of 280, the slide starts at 0.5 visible; at x 0 there is no side, so no
    // drawer gets appearance calls.
    double x = centerContainerView_->frame().minX();
    DrawerSide side = DrawerSide::None;
    double percent = 0;
    if (x > 0) {
        side = DrawerSide::Left;
        percent = x / maximumLeftDrawerWidth();
    } else if (x < 0) {
        side = DrawerSide::Right;
        percent = -x / maximumRightDrawerWidth();
    }
    percent = std::max(percent, 0.0);
    auto drawer = sideDrawerViewController(side);
    updateDrawerVisualStateForDrawerSide(side, percent);
    // Paired with the end call in the completion, where the drawer is still visible until
    // setOpenSide hides it.
    if (drawer) drawer->beginAppearanceTransition(false, animated);
    auto strong = self();
    View::animate(
        durationFor(x, velocity, animated), 0, options,
        [&] {
            setNeedsStatusBarAppearanceUpdateIfSupported();
            centerContainerView_->setFrame(target);
            updateDrawerVisualStateForDrawerSide(side, 0.0);
        },
        [strong, drawer, side, completion](bool finished) {
            if (drawer) drawer->endAppearanceTransition();
            strong->closingCover_.uncover();
            strong->setOpenSide(DrawerSide::None);
            strong->resetDrawerVisualStateForDrawerSide(side);
            strong->animatingDrawer_ = false;
            call(completion, finished);
        });
}

void DrawerController::toggleDrawerSide(DrawerSide side, bool animated, Completion completion) {
    if (openSide_ == DrawerSide::None) {
        openDrawerSide(side, animated, std::move(completion));
    } else if (openSide_ == side) {
        closeDrawerAnimated(animated, std::move(completion));
    } else {
        // Asking for one side while the other is open changes nothing; the caller has to close
        // first.
        call(completion, false);
    }
}

void DrawerController::setOpenSide(DrawerSide side) {
    // Written before the early return: closeDrawerAnimated sets this copy to None ahead of
    // openSide_, so the two can differ even when openSide_ already has the wanted value.
    if (centerContainerView_) centerContainerView_->openSide = static_cast<int>(side);
    if (openSide_ == side) return;
    openSide_ = side;
    // Once closed, both drawers are hidden, whichever was open.
    if (side == DrawerSide::None) {
        if (leftDrawerViewController_) leftDrawerViewController_->view()->setHidden(true);
        if (rightDrawerViewController_) rightDrawerViewController_->view()->setHidden(true);
    }
    setNeedsStatusBarAppearanceUpdateIfSupported();
}

void DrawerController::bouncePreviewForDrawerSide(DrawerSide side, double distance, Completion completion) {
    auto drawer = sideDrawerViewController(side);
    // A preview needs a drawer on that side and a closed container.
    if (!drawer || openSide_ != DrawerSide::None) {
        call(completion, false);
        return;
    }
    ensureCenterContainerView();
    prepareToPresentDrawer(side, true);
    updateDrawerVisualStateForDrawerSide(side, 1.0);

    double direction = side == DrawerSide::Left ? 1 : -1;
    // Values are positions of the layer's centre. In a container 320 wide that is 160, so a
    // distance of 40 at step 64 gives 180 for the left drawer and 140 for the right.
    double startX = centerContainerView_->bounds().center().x;
    auto bounce = KeyframeAnimation::withKeyPath("position.x");
    for (int k : kBounceSteps) bounce->values.emplace_back(startX + direction * distance * k / 128.0);
    bounce->repeatCount = 1;
    bounce->duration = 0.8;
    bounce->fillMode = FillMode::Forwards;
    // The animation moves what is shown and not the view's frame, so once it is removed the centre
    // stands where it was and openSide_ needs no change.
    bounce->removedOnCompletion = true;
    bounce->autoreverses = false;

    Transaction::begin();
    // Set before the animation is added, because a transaction's completion block covers the
    // animations added after it.
    Transaction::setCompletionBlock([drawer, completion] {
        // Ends the appearance that prepareToPresentDrawer began, then sends a full disappearance,
        // so the drawer's controller is left in the state of a closed one.
        drawer->endAppearanceTransition();
        drawer->beginAppearanceTransition(false, false);
        drawer->endAppearanceTransition();
        call(completion, true);
    });
    centerContainerView_->layer()->addAnimation(bounce, "bouncing");
    Transaction::commit();
}

// ---- visual state ----

void DrawerController::updateDrawerVisualStateForDrawerSide(DrawerSide side, double percentVisible) {
    // A custom callback replaces the built-in stretch entirely. The value is 0 for closed and 1
    // for fully open, and a stretched pan goes beyond 1.
    if (drawerVisualState) {
        drawerVisualState(*this, side, percentVisible);
    } else if (shouldStretchDrawer) {
        applyOvershootTransform(side, percentVisible);
    }
}

void DrawerController::applyOvershootTransform(DrawerSide side, double percent) {
    auto drawer = sideDrawerViewController(side);
    // Up to full width the drawer keeps its shape; the stretch concerns what lies beyond.
    if (percent < 1 || !drawer) return;
    Transform3D shift;
    if (side == DrawerSide::Left)
        shift = Transform3D::translation((percent - 1) * maximumLeftDrawerWidth() * 0.5, 0, 0);
    if (side == DrawerSide::Right)
        shift = Transform3D::translation((percent - 1) * maximumRightDrawerWidth() * -0.5, 0, 0);
    // Scaling works about the middle, so the shift puts the outer edge back: a left drawer 280
    // wide at 1.1 grows by 14 points on both sides, and moving it by 0.1 * 280 * 0.5 = 14 keeps
    // its left edge in place.
    drawer->view()->layer()->setTransform3D(Transform3D::scale(percent, 1, 1).concat(shift));
}

void DrawerController::resetDrawerVisualStateForDrawerSide(DrawerSide side) {
    auto drawer = sideDrawerViewController(side);
    if (!drawer) return;
    auto layer = drawer->view()->layer();
    // Anchor point, transform and opacity are all restored, since a visual state callback may have
    // changed them.
    layer->setAnchorPoint({0.5, 0.5});
    layer->setTransform3D(Transform3D::identity());
    layer->opacity = 1.0;
}

// ---- settings ----

void DrawerController::setCenterHiddenInteractionMode(CenterInteractionMode mode) {
    if (centerHiddenInteractionMode_ == mode) return;
    centerHiddenInteractionMode_ = mode;
    // Without a container yet, the stored mode is copied by ensureCenterContainerView.
    if (centerContainerView_) centerContainerView_->centerInteractionMode = static_cast<int>(mode);
}

void DrawerController::setShowsShadow(bool shows) {
    showsShadow_ = shows;
    updateShadowForCenterView();
}

void DrawerController::updateShadowForCenterView() {
    if (!centerContainerView_) return;
    auto layer = centerContainerView_->layer();
    if (showsShadow_) {
        // Clipping must be off, as the shadow is drawn outside the layer's bounds.
        layer->masksToBounds = false;
        layer->shadowRadius = 10;
        layer->shadowOpacity = 0.8;
        // The path is fixed to the bounds at this moment, so it has to be rebuilt after the size
        // changes; viewDidAppear and the rotation callback do that.
        layer->shadowPath = BezierPath::rect(centerContainerView_->bounds());
    } else {
        layer->shadowPath = BezierPath::rect(Rect::null());
        layer->masksToBounds = true;
    }
}

Color DrawerController::statusBarViewBackgroundColor() const {
    return statusBarViewBackgroundColor_.value_or(Color::blackColor());
}

void DrawerController::setStatusBarViewBackgroundColor(const Color& color) {
    statusBarViewBackgroundColor_ = color;
    // Creates the bar if it does not exist yet; its visibility follows the separate shows setting.
    dummyStatusBarView()->setBackgroundColor(color);
}

void DrawerController::setShowsStatusBarBackgroundView(bool shows) {
    // Below major version 7 a request to show the bar counts as a request to hide it.
    if (majorSystemVersion() < 7) shows = false;
    if (shows == showsStatusBarBackgroundView_) return;
    showsStatusBarBackgroundView_ = shows;
    auto root = view();
    auto container = childControllerContainerView();
    Rect frame = container->frame();
    // Moves the container down by the bar and shortens it by the same amount: in a root 568 high
    // it goes to y 20 with a height of 548, and back to 0 and 568 when the bar is hidden.
    frame.origin.y = shows ? kStatusBarHeight : 0;
    frame.size.height = root->bounds().height() - frame.origin.y;
    container->setFrame(frame);
    dummyStatusBarView()->setHidden(!shows);
}

// ---- appearance, status bar, rotation ----

void DrawerController::viewWillAppear(bool animated) {
    // The begin call here is matched by the end call in viewDidAppear; the two disappearance
    // methods form the same kind of pair for the centre.
    if (centerViewController_) centerViewController_->beginAppearanceTransition(true, animated);
}

void DrawerController::viewDidAppear(bool) {
    updateShadowForCenterView();
    if (centerViewController_) centerViewController_->endAppearanceTransition();
}

void DrawerController::viewWillDisappear(bool animated) {
    if (centerViewController_) centerViewController_->beginAppearanceTransition(false, animated);
}

void DrawerController::viewDidDisappear(bool) {
    if (centerViewController_) centerViewController_->endAppearanceTransition();
}

ViewController* DrawerController::childViewControllerForStatusBarStyle() const {
    // An open drawer decides the status bar style; with none open the lookup gives null and the
    // centre decides.
    if (auto drawer = sideDrawerViewController(openSide_)) return drawer.get();
    return centerViewController_.get();
}

ViewController* DrawerController::rotationAnswerer() const {
    // The last child of the centre answers, such as the top screen of a navigation controller. A
    // centre without children gives null, and the callers then use the base class's answer.
    const auto& children =
        centerViewController_ ? centerViewController_->childViewControllers() : childViewControllers();
    return children.empty() ? nullptr : children.back().get();
}

bool DrawerController::shouldAutorotate() {
    auto* answerer = rotationAnswerer();
    return answerer ? answerer->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned DrawerController::supportedInterfaceOrientations() {
    auto* answerer = rotationAnswerer();
    return answerer ? answerer->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool DrawerController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    auto* answerer = rotationAnswerer();
    return answerer ? answerer->shouldAutorotateToInterfaceOrientation(o)
                    : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

InterfaceOrientation DrawerController::preferredInterfaceOrientationForPresentation() {
    auto* answerer = rotationAnswerer();
    return answerer ? answerer->preferredInterfaceOrientationForPresentation()
                    : ViewController::preferredInterfaceOrientationForPresentation();
}

void DrawerController::willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
    for (const auto& g : view()->gestureRecognizers()) {
        if (g->state() == GestureState::Changed) {
            // Switching a recognizer off and on cancels its running gesture, so a drag does not go
            // on with positions measured before the rotation. The drawer's transform is cleared as
            // well.
            g->setEnabled(false);
            g->setEnabled(true);
            resetDrawerVisualStateForDrawerSide(openSide_);
            break;
        }
    }
    for (const auto& child : childViewControllers()) child->willRotateToInterfaceOrientation(o, duration);
}

void DrawerController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) {
    if (showsShadow_ && centerContainerView_) {
        // Kept before the update replaces it, so the shadow can move from the old outline to the
        // new one in step with the rotation.
        auto oldPath = centerContainerView_->layer()->shadowPath;
        updateShadowForCenterView();
        if (oldPath) {
            auto animation = BasicAnimation::withKeyPath("shadowPath");
            animation->fromValue = *oldPath;
            animation->toValue = *centerContainerView_->layer()->shadowPath;
            animation->duration = duration;
            animation->timingFunction = TimingFunction::EaseInEaseOut;
            centerContainerView_->layer()->addAnimation(animation, "transition");
        }
    }
    for (const auto& child : childViewControllers()) child->willAnimateRotationToInterfaceOrientation(o, duration);
}

void DrawerController::didRotateFromInterfaceOrientation(InterfaceOrientation o) {
    for (const auto& child : childViewControllers()) child->didRotateFromInterfaceOrientation(o);
}

// ---- gestures ----

Rect DrawerController::navigationRect() {
    auto* nav = dynamic_cast<NavigationController*>(centerViewController_.get());
    // A centre that is not a navigation controller has no bar; the null rectangle contains no
    // point, so touches count as centre content instead.
    if (!nav) return Rect::null();
    auto bar = nav->navigationBar();
    auto container = childControllerContainerView();
    // Converted to container coordinates and clipped to the container, so the part of the bar
    // pushed out by an open drawer does not count.
    return container->convertRectFrom(bar->bounds(), bar.get()).intersection(container->bounds());
}

bool DrawerController::isPointInNavigationRect(Point p) { return navigationRect().contains(p); }

bool DrawerController::isPointInCenterContent(Point p) {
    // The visible part of the centre: opened to x 280 in a container 320 wide, that is the strip
    // from 280 to 320, less the navigation bar.
    Rect content = centerContainerView_->frame().intersection(childControllerContainerView()->bounds());
    return content.contains(p) && !isPointInNavigationRect(p);
}

bool DrawerController::customGestureAnswer(GestureRecognizer& recognizer, const Touch& touch) {
    return gestureShouldRecognizeTouch && gestureShouldRecognizeTouch(*this, recognizer, touch);
}

unsigned DrawerController::possibleOpenGestureModes(GestureRecognizer& recognizer, const Touch& touch) {
    Point p = touch.locationInView(childControllerContainerView().get());
    // Collects each mode this touch could count as; the caller then tests them against the enabled
    // mask. A tap gets no bits here apart from the custom one.
    unsigned modes = 0;
    if (dynamic_cast<PanGestureRecognizer*>(&recognizer)) {
        if (isPointInNavigationRect(p)) modes |= OpenDrawerGestureModePanningNavigationBar;
        if (isPointInCenterContent(p)) {
            modes |= OpenDrawerGestureModePanningCenterView;
            Rect bounds = childControllerContainerView()->bounds();
            bool inLeftBezel = p.x - bounds.minX() < kBezelRange;
            bool inRightBezel = bounds.maxX() - p.x < kBezelRange;
            // A touch near an edge carries this bit in addition to the centre bit, so either mode
            // is enough to start the pan. The edge counts if there is a drawer on that side to
            // open.
            if ((inLeftBezel && leftDrawerViewController_) || (inRightBezel && rightDrawerViewController_))
                modes |= OpenDrawerGestureModeBezelPanningCenterView;
        }
    }
    // The callback is asked only when the custom mode is enabled.
    if ((openDrawerGestureModeMask & OpenDrawerGestureModeCustom) && customGestureAnswer(recognizer, touch))
        modes |= OpenDrawerGestureModeCustom;
    return modes;
}

unsigned DrawerController::possibleCloseGestureModes(GestureRecognizer& recognizer, const Touch& touch) {
    Point p = touch.locationInView(childControllerContainerView().get());
    bool inNavigation = isPointInNavigationRect(p);
    bool inContent = isPointInCenterContent(p);
    unsigned modes = 0;
    if (dynamic_cast<TapGestureRecognizer*>(&recognizer)) {
        if (inNavigation) modes |= CloseDrawerGestureModeTapNavigationBar;
        if (inContent) modes |= CloseDrawerGestureModeTapCenterView;
    } else if (dynamic_cast<PanGestureRecognizer*>(&recognizer)) {
        if (inNavigation) modes |= CloseDrawerGestureModePanningNavigationBar;
        if (inContent) {
            modes |= CloseDrawerGestureModePanningCenterView;
            Rect bounds = childControllerContainerView()->bounds();
            bool inLeftBezel = p.x - bounds.minX() < kBezelRange;
            bool inRightBezel = bounds.maxX() - p.x < kBezelRange;
            // The edge in question lies opposite the drawer: with the left drawer open, the centre
            // still shows at the right of the container.
            if ((inRightBezel && openSide_ == DrawerSide::Left) || (inLeftBezel && openSide_ == DrawerSide::Right))
                modes |= CloseDrawerGestureModeBezelPanningCenterView;
        }
        // Whatever is neither bar nor centre content counts as the drawer. This applies to pans; a
        // tap there gets no such bit.
        if (!inContent && !inNavigation) modes |= CloseDrawerGestureModePanningDrawerView;
    }
    if ((closeDrawerGestureModeMask & CloseDrawerGestureModeCustom) && customGestureAnswer(recognizer, touch))
        modes |= CloseDrawerGestureModeCustom;
    return modes;
}

bool DrawerController::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    // The open or closed state picks which set of modes and which mask apply. Without a common bit
    // the recognizer does not receive the touch.
    if (openSide_ == DrawerSide::None)
        return (possibleOpenGestureModes(recognizer, touch) & openDrawerGestureModeMask) != 0;
    return (possibleCloseGestureModes(recognizer, touch) & closeDrawerGestureModeMask) != 0;
}

void DrawerController::tapGestureCallback(TapGestureRecognizer& tap) {
    if (openSide_ == DrawerSide::None || tap.state() != GestureState::Ended) return;
    auto strong = self();
    // Held by the closure so that the recognizer still exists when the callback gets it after the
    // slide.
    auto recognizer = tap.shared_from_this();
    closeDrawerAnimated(true, [strong, recognizer](bool) {
        if (strong->gestureCompletion) strong->gestureCompletion(*strong, *recognizer);
    });
}

void DrawerController::panGestureCallback(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureState::Began:
            // Remembered once per pan, because later moves add the total translation to this
            // starting frame and not to the last position.
            startingPanRect_ = centerContainerView_->frame();
            panChanged(pan);
            break;
        case GestureState::Changed: panChanged(pan); break;
        case GestureState::Ended:
        // A cancelled pan is finished like an ended one, so the centre does not stay half way.
        case GestureState::Cancelled: {
            startingPanRect_ = Rect::null();
            double velocity = pan.velocityInView(childControllerContainerView().get()).x;
            auto strong = self();
            auto recognizer = pan.shared_from_this();
            finishAnimationForPanGestureWithXVelocity(velocity, [strong, recognizer](bool) {
                if (strong->gestureCompletion) strong->gestureCompletion(*strong, *recognizer);
            });
            break;
        }
        default: break;
    }
}

void DrawerController::panChanged(PanGestureRecognizer& pan) {
    Rect frame = startingPanRect_;
    double x = startingPanRect_.minX() + pan.translationInView(centerContainerView_.get()).x;
    // Limits the position to the drawer widths, with some stretch where allowed; integral then
    // puts the frame on whole points.
    frame.origin.x = roundedOriginXForDrawerConstriants(x);
    frame = frame.integral();
    double newX = frame.minX();
    DrawerSide side = DrawerSide::None;
    double percent = 0;
    if (newX > 0) {
        side = DrawerSide::Left;
        // With a width of 280, x 140 is 0.5 and x 294 is 1.05, the latter reachable with
        // stretching.
        percent = newX / maximumLeftDrawerWidth();
    } else if (newX < 0) {
        side = DrawerSide::Right;
        percent = -newX / maximumRightDrawerWidth();
    }
    // True when the pan leaves 0, comes back to it, or crosses to the other side. The old drawer
    // gets a complete disappearance and the new one a complete appearance at once, since a finger
    // drives the move and no animation completion follows.
    if (side != openSide_) {
        if (auto old = sideDrawerViewController(openSide_)) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        prepareToPresentDrawer(side, false);
        if (auto drawer = sideDrawerViewController(side)) drawer->endAppearanceTransition();
        setOpenSide(side);
    }
    updateDrawerVisualStateForDrawerSide(side, percent);
    // Moves the centre point alone, so the container's size is left as it is.
    centerContainerView_->setCenter(frame.center());
}

double DrawerController::roundedOriginXForDrawerConstriants(double x) {
    double leftLimit = maximumLeftDrawerWidth();
    double rightLimit = -maximumRightDrawerWidth();
    if (x >= rightLimit && x <= leftLimit) return x;
    bool beyondLeft = x > leftLimit;
    // Stretching needs a drawer on the side being pulled; otherwise the position stops at the
    // limit.
    bool stretch = shouldStretchDrawer && (beyondLeft ? leftDrawerViewController_ : rightDrawerViewController_);
    if (!stretch) return beyondLeft ? leftLimit : rightLimit;
    double target = beyondLeft ? leftLimit : rightLimit;
    // The allowance comes from the strip of centre that remains beside the open drawer: 680 wide
    // with a limit of 280 gives 400 * 0.1 = 40, and three quarters of it, 30, follow the finger
    // one to one.
    double maxOvershoot = (centerContainerView_->frame().width() - std::abs(target)) * kOvershootFactor;
    double linear = 0.75 * maxOvershoot;
    double delta = std::abs(x - target);
    if (delta < linear) return x;
    double excess = delta - linear;
    // Beyond the linear part the pull grows ever more slowly and stays within twice that part.
    // With the numbers above, x 300 is returned as it is, while x 410 is 130 past the limit, 100
    // of it in excess: 30 + 30 * 100 / sqrt(25000) rounds to 49, giving 329.
    double overshoot = std::round(linear + linear * excess / std::sqrt(excess * excess + 15000));
    // The right limit is negative, so its overshoot is subtracted.
    return target < 0 ? target - overshoot : target + overshoot;
}

void DrawerController::finishAnimationForPanGestureWithXVelocity(double v, Completion completion) {
    // A quick flick decides by its direction and passes on its own speed, raised to a minimum so
    // that the slide does not drag. A slower release decides by position and uses the default
    // speed.
    double velocity = std::max(std::abs(v), kMinimumPanAnimationVelocity);
    Rect frame = centerContainerView_->frame();
    if (openSide_ == DrawerSide::Left) {
        if (v > kPanVelocityThreshold) {
            openDrawerSide(DrawerSide::Left, true, velocity, kEaseOutOption, std::move(completion));
        } else if (v < -kPanVelocityThreshold) {
            closeDrawerAnimated(true, velocity, kEaseOutOption, std::move(completion));
        } else if (frame.minX() < maximumLeftDrawerWidth() / 2) {
            closeDrawerAnimated(true, std::move(completion));
        } else {
            openDrawerSide(DrawerSide::Left, true, std::move(completion));
        }
    } else if (openSide_ == DrawerSide::Right) {
        double width = childControllerContainerView()->bounds().width();
        // The signs are reversed for the right drawer, where moving right means closing.
        if (v > kPanVelocityThreshold) {
            closeDrawerAnimated(true, velocity, kEaseOutOption, std::move(completion));
        } else if (v < -kPanVelocityThreshold) {
            openDrawerSide(DrawerSide::Right, true, velocity, kEaseOutOption, std::move(completion));
        } else if (frame.maxX() > (width - maximumRightDrawerWidth()) + maximumRightDrawerWidth() / 2) {
            closeDrawerAnimated(true, std::move(completion));
        } else {
            openDrawerSide(DrawerSide::Right, true, std::move(completion));
        }
    } else {
        // The pan ended with the centre at 0, where panChanged has already set the side to None,
        // so nothing is left to animate.
        call(completion, false);
    }
}

// ---- category ----

DrawerController* dr_drawerController(const ViewController& vc) {
    // Starts at the parent, so a drawer container passed in does not find itself; with nested
    // containers the nearest one wins.
    for (ViewController* parent = vc.parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto* drawer = dynamic_cast<DrawerController*>(parent)) return drawer;
    }
    return nullptr;
}

Rect dr_visibleDrawerFrame(const ViewController& vc) {
    DrawerController* drawer = dr_drawerController(vc);
    if (!drawer) return Rect::null();
    const ViewController* nav = vc.navigationController();
    auto is = [&](const DrawerController::ControllerPtr& slot) {
        // The slot may hold the controller itself or the navigation controller around it. An empty
        // slot is ruled out first, as it would otherwise match a missing navigation controller.
        return slot && (slot.get() == &vc || slot.get() == nav);
    };
    Rect bounds = drawer->view()->bounds();
    if (is(drawer->leftDrawerViewController())) {
        bounds.size.width = drawer->maximumLeftDrawerWidth();
        return bounds;
    }
    if (is(drawer->rightDrawerViewController())) {
        // The origin is worked out while the width is still that of the whole container: 320 less
        // a drawer of 260 gives x 60, and then the width becomes 260.
        bounds.origin.x = bounds.width() - drawer->maximumRightDrawerWidth();
        bounds.size.width = drawer->maximumRightDrawerWidth();
        return bounds;
    }
    // Inside a drawer container but in neither slot, as for the centre, there is no drawer frame
    // to give.
    return Rect::null();
}

}  // namespace pos
