/*
 * Runs a container that keeps a menu behind a main screen. Opening and closing take the same path:
 * tell the delegate, flip open_, take a new number from slide_, settle who gets touches, then run
 * the transforms, animated or at once, and finish. The number lets the end of an overtaken slide
 * see that it is stale. A table outside the class links screens to their container, so that a
 * screen can find it through its parents. containerView_ exists only once viewDidLoad has run, and
 * opening and swapping both rely on it.
 */
#include "ui/widgets/SideMenuViewController.h"

#include <cmath>
#include <map>

#include "platform/ui/Animation.h"

using namespace platform;

namespace pos {

namespace {

// The screens' containers, held weakly so that neither side keeps the other alive.
std::map<const ViewController*, std::weak_ptr<SideMenuViewController>>& associations() {
    // The keys are bare addresses, used for lookup and not dereferenced. An entry that outlived
    // its screen could match a new controller at the same address, so finishSwap and the
    // destructor erase theirs.
    static std::map<const ViewController*, std::weak_ptr<SideMenuViewController>> table;
    return table;
}

}  // namespace

// Looks for the controller's own entry and then climbs parent by parent, giving null when the
// topmost one has none. The pointer stays valid only while someone else owns the container.
SideMenuViewController* sideMenuViewController(const ViewController& vc) {
    auto& table = associations();
    if (auto it = table.find(&vc); it != table.end()) {
        if (auto menu = it->second.lock()) return menu.get();
        // The container has gone, so its entry is dropped and the search goes on with the parent.
        table.erase(it);
    }
    auto* parent = vc.parentViewController();
    return parent ? sideMenuViewController(*parent) : nullptr;
}

void setSideMenuViewController(const ViewController& vc, const std::shared_ptr<SideMenuViewController>& menu) {
    if (menu) {
        associations()[&vc] = menu;
    } else {
        associations().erase(&vc);
    }
}

std::shared_ptr<SideMenuViewController> SideMenuViewController::initWithMenuViewController(const ControllerPtr& menu,
                                                                                           const ControllerPtr& main) {
    // The children are added only once the container is owned by a shared pointer, because
    // addViewController asks for one through self().
    auto container = std::make_shared<SideMenuViewController>();
    container->menuViewController_ = menu;
    container->mainViewController_ = main;
    container->addViewController(menu);
    container->addViewController(main);
    return container;
}

// Clears the links of the two screens held now; one that was swapped out lost its link in
// finishSwap.
SideMenuViewController::~SideMenuViewController() {
    for (const auto& vc : {menuViewController_, mainViewController_})
        if (vc) associations().erase(vc.get());
}

bool SideMenuViewController::setZoomScale(double scale) {
    // NaN > 0 is false, so the negated test refuses NaN along with 0 and negatives. Infinity is
    // refused because its reciprocal in the close transform would be 0. A refused scale leaves the
    // old one in place.
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    zoomScale_ = scale;
    return true;
}

template <typename Call>
void SideMenuViewController::tellDelegate(Call call) {
    // The locked pointer keeps the delegate alive during the call; with no delegate the call is
    // dropped.
    if (auto d = delegate.lock()) call(*d);
}

// The link is stored before the child is added, so the screen can already find its container while
// that happens. A null controller is ignored, which lets a container lack a menu or a main screen.
void SideMenuViewController::addViewController(const ControllerPtr& vc) {
    if (!vc) return;
    setSideMenuViewController(*vc, self());
    addChildViewController(vc);
    vc->didMoveToParentViewController(this);
}

// Puts the main screen's view inside containerView_ and the menu's view below it in the root, so
// that moving containerView_ uncovers the menu. containerView_ must be in the root before the menu
// is inserted, as the menu is placed relative to it.
void SideMenuViewController::viewDidLoad() {
    auto root = view();
    if (mainViewController_) addChildViewController(mainViewController_);
    containerView_ = std::make_shared<View>(root->bounds());
    containerView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (mainViewController_) {
        mainViewController_->view()->setFrame(containerView_->bounds());
        containerView_->addSubview(mainViewController_->view());
    }
    root->addSubview(containerView_);
    if (mainViewController_) mainViewController_->didMoveToParentViewController(this);
    if (menuViewController_) {
        addChildViewController(menuViewController_);
        root->insertSubviewBelow(menuViewController_->view(), containerView_.get());
        menuViewController_->didMoveToParentViewController(this);
        updateMenuViewWithTransform(closeTransformForMenuView());
    }
}

// ---- transforms ----

AffineTransform SideMenuViewController::openTransformForView(const View& v) const {
    // Builds on the transform the view has now, so using it on a view already moved adds a second
    // shift. From identity, a view 320 points wide with no offset is given a shift of 160 to the
    // right.
    return v.transform()
        .translated(v.bounds().center().x + edgeOffset.horizontal, edgeOffset.vertical)
        .scaled(zoomScale_, zoomScale_);
}

// Without a menu controller the menu's transforms go to a view that is on no screen, so that
// opening and closing still move the main screen aside and back.
std::shared_ptr<View> SideMenuViewController::menuView() {
    if (menuViewController_) return menuViewController_->view();
    // Made once and kept, so the transform one call sets is the one the next call reads.
    if (!absentMenuView_) absentMenuView_ = std::make_shared<View>(view()->bounds());
    return absentMenuView_;
}

AffineTransform SideMenuViewController::closeTransformForMenuView() {
    auto menuView = this->menuView();
    // The counterpart of the open transform: with a scale of 0.5 on a 320-point view the factor is
    // 2 and the shift -160; with the default scale of 1 only the shift is left.
    return menuView->transform()
        .scaled(1 / zoomScale_, 1 / zoomScale_)
        .translated(-view()->bounds().center().x - edgeOffset.horizontal, -edgeOffset.vertical);
}

// Places the view by centre and bounds, not by frame, because a frame is not dependable while a
// transform other than identity is set.
void SideMenuViewController::updateMenuViewWithTransform(const AffineTransform& transform) {
    auto menuView = this->menuView();
    menuView->setTransform(transform);
    menuView->setCenter(view()->bounds().center());
    menuView->setBounds(view()->bounds());
}

// ---- open and close ----

void SideMenuViewController::openMenuAnimated(bool animated, Completion completion) {
    // A call while the menu is open does nothing at all, so its completion is not called either.
    if (open_) return;
    tellDelegate([&](SideMenuViewControllerDelegate& d) { d.sideMenuViewControllerWillOpenMenu(*this); });
    open_ = true;
    const auto slide = ++slide_;
    // From the start of its slide the menu owns every touch on the container: neither its rows
    // nor the main screen sliding aside take a tap made before the menu is shown.
    closingCover_.uncover();
    view()->setAppearing(animated);
    auto menuView = this->menuView();
    menuView->setTransform(closeTransformForMenuView());
    addShadowToViewController(mainViewController_);
    // The closures hold the container, so it lives until the slide has ended.
    auto strong = self();
    auto animations = [strong, menuView] {
        menuView->setTransform(AffineTransform::identity());
        strong->containerView_->setTransform(strong->openTransformForView(*strong->containerView_));
    };
    // The delegate and the completion hear of the end even if the slide was cut short; only the
    // work in endOpening depends on the slide number.
    auto finish = [strong, completion, slide](bool finished) {
        strong->endOpening(slide, finished);
        strong->tellDelegate([&](SideMenuViewControllerDelegate& d) { d.sideMenuViewControllerDidOpenMenu(*strong); });
        if (completion) completion(finished);
    };
    if (animated) {
        View::animate(animationDuration, 0, 0, animations, finish);
    } else {
        // The same two closures run at once, so both ways leave the same state.
        animations();
        finish(true);
    }
    // Must follow the change of open_, which decides whose status bar style is used.
    updateStatusBarStyle();
}

void SideMenuViewController::closeMenuAnimated(bool animated, Completion completion) {
    if (!open_) return;
    tellDelegate([&](SideMenuViewControllerDelegate& d) { d.sideMenuViewControllerWillCloseMenu(*this); });
    open_ = false;
    const auto slide = ++slide_;
    // An opening slide this close cuts short gives its touches to the close: the cover while
    // it slides, the main screen at once when it does not.
    view()->setAppearing(false);
    // Goes before the slide back starts, as the button's frame fits only the moved-aside main
    // screen.
    removeOverlayButtonFromMainViewController();
    if (animated) closingCover_.cover(view());
    auto strong = self();
    auto menuView = this->menuView();
    auto animations = [strong, menuView] {
        menuView->setTransform(strong->closeTransformForMenuView());
        strong->containerView_->setTransform(AffineTransform::identity());
    };
    auto finish = [strong, menuView, completion, slide](bool finished) {
        // If slide 2 closes, 3 opens and 4 closes again, the late end of 2 must not lift the cover
        // that 4 has put up.
        if (slide == strong->slide_) strong->closingCover_.uncover();
        if (finished) strong->updateStatusBarStyle();
        // closeTransformForMenuView builds on the current transform, so without this reset the
        // next opening would start from a doubled one. Identity is also the menu's open pose.
        menuView->setTransform(AffineTransform::identity());
        strong->tellDelegate([&](SideMenuViewControllerDelegate& d) { d.sideMenuViewControllerDidCloseMenu(*strong); });
        if (completion) completion(finished);
    };
    if (animated) {
        View::animate(animationDuration, 0, 0, animations, finish);
    } else {
        animations();
        finish(true);
    }
}

// Only the latest slide settles the menu: an opening that a close cut short (an entry chosen
// while the menu slid in) must not put the close button back over the main screen, where it
// would swallow the tap on the menu button and close a menu that is already shut.
void SideMenuViewController::endOpening(unsigned long long slide, bool finished) {
    // If the opening took number 1 and a close then took 2, the opening's end compares 1 with 2
    // and stops here.
    if (slide != slide_) return;
    view()->setAppearing(false);
    // open_ is tested as well because finishSwap can shut the menu without taking a new slide
    // number.
    if (finished && open_) addOverlayButtonToMainViewController();
}

void SideMenuViewController::toggleMenuAnimated(bool animated, Completion completion) {
    if (open_) {
        closeMenuAnimated(animated, std::move(completion));
    } else {
        openMenuAnimated(animated, std::move(completion));
    }
}

// ---- shadow and close button ----

void SideMenuViewController::addShadowToViewController(const ControllerPtr& vc) {
    if (!vc) return;
    auto layer = vc->view()->layer();
    // The path is fixed to the bounds of this moment, so it has to be set again after the view
    // changes size, as the rotation methods do.
    layer->shadowPath = BezierPath::rect(vc->view()->bounds());
    layer->shadowColor = shadowColor;
    layer->shadowOffset = Size{0, 0};
    layer->shadowOpacity = 0.6;
    layer->shadowRadius = 10;
}

void SideMenuViewController::removeShadowFromViewController(const ControllerPtr& vc) {
    // Only the opacity goes to 0; addShadowToViewController sets all the shadow's values again.
    if (vc) vc->view()->layer()->shadowOpacity = 0;
}

void SideMenuViewController::addOverlayButtonToMainViewController() {
    auto button = Button::withType(ButtonType::Custom);
    button->setBackgroundColor(Color::clearColor());
    button->setOpaque(false);
    // Taken once the open transform is in place, so the button lies where the main screen is now.
    button->setFrame(containerView_->frame());
    // The container holds the button and the button holds this closure; a strong pointer here
    // would keep both alive for ever.
    std::weak_ptr<SideMenuViewController> weakSelf = self();
    button->addTarget(
        this, [](Control& b) { b.setBackgroundColor(Color::blackColor().withAlpha(0.4)); }, TouchDown);
    button->addTarget(
        this, [](Control& b) { b.setBackgroundColor(Color::clearColor()); }, TouchUpOutside);
    button->addTarget(
        this,
        [weakSelf](Control&) {
            if (auto strong = weakSelf.lock()) strong->closeMenuAnimated(true, nullptr);
        },
        TouchUpInside);
    view()->insertSubviewAbove(button, containerView_.get());
    closeOverlayButton_ = button;
}

void SideMenuViewController::removeOverlayButtonFromMainViewController() {
    // The pointer is kept after the removal, until the next opening replaces the button.
    if (closeOverlayButton_) closeOverlayButton_->removeFromSuperview();
}

// ---- swapping the main screen ----

void SideMenuViewController::setMainViewController(const ControllerPtr& newMain, bool animated, bool closeMenu) {
    // Held by the finish closure, since mainViewController_ is overwritten below while the old
    // screen may still be in view.
    auto oldMain = mainViewController_;
    auto dimming = std::make_shared<View>(oldMain ? oldMain->view()->frame() : containerView_->bounds());
    dimming->setBackgroundColor(Color::blackColor().withAlpha(0.8));
    // Added before the new view, so it darkens the old screen while the new one comes in above it.
    containerView_->addSubview(dimming);
    auto fade = BasicAnimation::withKeyPath("opacity");
    // With only a start value given, the fade runs up to the layer's own opacity.
    fade->fromValue = 0.0;
    fade->duration = kDimmingFadeDuration;
    dimming->layer()->addAnimation(fade, "opacity");

    // Duration and delay are read before closeMenuAnimated below flips open_. By default a swap
    // from an open menu waits 0.2 s and runs 0.45 s, so it ends after the 0.4 s close; from a
    // closed menu it takes 0.35 s at once.
    double duration = open_ ? animationSwapDuration : kClosedSwapDuration;
    double delay = open_ ? kOpenSwapDelay : 0;
    addShadowToViewController(newMain);
    addViewController(newMain);
    // A swap to no controller takes the old main screen away and leaves the container empty.
    auto newView = newMain ? newMain->view() : nullptr;
    unsigned options = animationType == SideMenuAnimationType::Fade ? kEaseOutOption : 0;
    if (newView) {
        newView->setFrame(containerView_->bounds());
        containerView_->addSubview(newView);
        if (animationType == SideMenuAnimationType::Fade) {
            newView->setAlpha(0.6);
        } else {
            // The new screen starts just past the old one's right edge: 320 points over if the old
            // screen fills a 320-point container.
            double shift = oldMain ? oldMain->view()->frame().maxX() : containerView_->bounds().width();
            newView->setTransform(newView->transform().translated(shift, 0));
        }
    }
    auto strong = self();
    bool fadeIn = animationType == SideMenuAnimationType::Fade;
    auto animations = [newView, fadeIn] {
        if (!newView) return;
        if (fadeIn) {
            newView->setAlpha(1.0);
        } else {
            newView->setTransform(AffineTransform::identity());
        }
    };
    if (animated && closeMenu) closeMenuAnimated(true, nullptr);
    // slide_ is copied after the close above has taken its number, so the swap counts as current
    // unless the menu is moved again later.
    auto finish = [strong, oldMain, newMain, dimming, slide = slide_](bool) {
        strong->finishSwap(oldMain, newMain, dimming, slide);
    };
    if (!animated) {
        animations();
        finish(true);
    } else {
        View::animate(duration, delay, options, animations, finish);
    }
    // finishSwap works from its arguments and not from this field, because it runs before this
    // line when not animated and after it when animated.
    mainViewController_ = newMain;
    if (newMain) setSideMenuViewController(*newMain, strong);
}

void SideMenuViewController::finishSwap(const ControllerPtr& oldMain, const ControllerPtr& newMain,
                                        const std::shared_ptr<View>& dimming, unsigned long long slide) {
    if (newMain) newMain->didMoveToParentViewController(this);
    // A screen swapped for itself must stay where it is, so nothing is detached then.
    if (oldMain && oldMain != newMain) {
        oldMain->removeFromParentViewController();
        oldMain->view()->removeFromSuperview();
        setSideMenuViewController(*oldMain, nullptr);
    }
    dimming->removeFromSuperview();
    // A menu opened again while the new screen slid in stays open, with its close button.
    if (slide != slide_) return;
    removeOverlayButtonFromMainViewController();
    open_ = false;
}

// ---- status bar and rotation ----

ViewController* SideMenuViewController::childViewControllerForStatusBarStyle() const {
    // Follows open_, and gives null when the screen it picks is absent.
    return open_ ? menuViewController_.get() : mainViewController_.get();
}

// A rotation passes through three calls. This one takes off the shadow, whose path fits the old
// bounds, and folds an open menu back to its closed pose. open_ stays true meanwhile, which tells
// didRotateFromInterfaceOrientation to unfold it again.
void SideMenuViewController::willRotateToInterfaceOrientation(InterfaceOrientation, double duration) {
    removeShadowFromViewController(mainViewController_);
    if (!open_) {
        updateMenuViewWithTransform(AffineTransform::identity());
        return;
    }
    removeOverlayButtonFromMainViewController();
    auto strong = self();
    auto menuView = this->menuView();
    View::animate(
        duration,
        [strong, menuView] {
            menuView->setTransform(strong->closeTransformForMenuView());
            strong->containerView_->setTransform(AffineTransform::identity());
        },
        [strong, menuView](bool) {
            menuView->setCenter(strong->view()->bounds().center());
            menuView->setBounds(strong->view()->bounds());
        });
}

void SideMenuViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) {
    if (!open_) updateMenuViewWithTransform(closeTransformForMenuView());
}

void SideMenuViewController::didRotateFromInterfaceOrientation(InterfaceOrientation) {
    if (!open_) {
        updateMenuViewWithTransform(AffineTransform::identity());
        addShadowToViewController(mainViewController_);
        return;
    }
    auto strong = self();
    auto menuView = this->menuView();
    View::animate(
        0.2,
        [strong, menuView] {
            menuView->setTransform(AffineTransform::identity());
            // willRotateToInterfaceOrientation brought the container back to identity, so the open
            // transform starts afresh and takes its shift from the new width.
            strong->containerView_->setTransform(strong->openTransformForView(*strong->containerView_));
        },
        [strong](bool) {
            strong->addShadowToViewController(strong->mainViewController_);
            // The earlier button was removed before the turn; a new one takes the container's new
            // frame.
            strong->addOverlayButtonToMainViewController();
        });
}

}  // namespace pos
