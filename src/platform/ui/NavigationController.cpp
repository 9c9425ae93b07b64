/*
 * Keeps a stack of child controllers and shows the view of the last one beneath a navigation bar
 * and a strip behind the status bar. Push, pop and replace finish a running change before they
 * edit stack_ and the parent links, then hand the old and new top to transition(), which swaps the
 * views and makes the appearance and delegate calls. An animated change on screen parks its
 * closing half in pending_, run by a timer or earlier by finishTransition(). A shared_ptr must own
 * the controller before a transition, because transition() takes a shared reference to it.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {
// Delay before the closing half of an animated change runs; the outgoing view stays in the
// hierarchy that long.
constexpr double kPushSeconds = 0.35;
// Also the bar's top edge, so the bar starts right below the strip that fills 0 to 20.
constexpr double kStatusBarHeight = 20;
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        stack_.push_back(root);
        // Only the parent pointer is set here: no shared_ptr owns this object during construction,
        // so full registration as a child waits for viewDidLoad().
        root->setParentInternal(this);
    }
}

// The root given at creation becomes a child once this controller is shared.
void NavigationController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
}

void NavigationController::viewDidLoad() {
    // Picks the controllers that name this one as parent but are not in the child list, which is
    // how the constructor leaves the root. didMove is sent here because no transition brings the
    // root in.
    for (auto& vc : stack_)
        if (vc->parentViewController() == this && std::find(childViewControllers().begin(), childViewControllers().end(), vc) == childViewControllers().end()) {
            vc->setParentInternal(nullptr);
            addChildViewController(vc);
            vc->didMoveToParentViewController(this);
        }
    // Called for its side effect: it creates bar_, which is added as a subview below.
    navigationBar();
    statusBarBacking_ = std::make_shared<View>(Rect(0, 0, view()->bounds().width(), kStatusBarHeight));
    view()->addSubview(statusBarBacking_);
    view()->addSubview(bar_);
    if (auto top = topViewController()) {
        // Index 0 puts the screen behind the strip and the bar added just before.
        view()->insertSubview(top->view(), 0);
    }
    layoutContent();
    syncBar();
}

// Creates the bar on first use, so it can be set up before the view loads. The screen's width
// serves until placeBar() sets the frame from the view's bounds.
const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>(Rect(0, kStatusBarHeight, Screen::main().bounds().width(), NavigationBar::height));
        bar_->setAutoresizingMask(FlexibleWidth);
        bar_->onBack = [this] { popViewController(true); };
    }
    return bar_;
}

// Works before the bar exists too: barHidden_ keeps the choice and placeBar() applies it at the
// next layout. The change is immediate whatever the second argument says.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (statusBarBacking_) statusBarBacking_->setHidden(hidden);
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

// The top screen gets the full bounds, not the area below the bar, so its content runs underneath
// the bar. Before the view is loaded this does nothing, so a push made early does not force
// loading.
void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    if (auto top = topViewController(); top && top->isViewLoaded()) {
        top->view()->setFrame(b);
        top->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    placeBar(b);
}

void NavigationController::placeBar(const Rect& bounds) {
    if (!bar_) return;
    bar_->setFrame(Rect(0, kStatusBarHeight, bounds.width(), NavigationBar::height));
    bar_->setHidden(barHidden_);
    if (statusBarBacking_) {
        statusBarBacking_->setFrame(Rect(0, 0, bounds.width(), kStatusBarHeight));
        statusBarBacking_->setBackgroundColor(bar_->barTintColor);
        statusBarBacking_->setHidden(barHidden_);
        // The strip is raised first and the bar last, so the bar ends up frontmost and both lie
        // above a screen inserted since.
        view()->bringSubviewToFront(statusBarBacking_.get());
    }
    view()->bringSubviewToFront(bar_.get());
}

// Hands over the items of the whole stack, root first, so the last one belongs to the screen on
// top.
void NavigationController::syncBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItem());
    bar_->setItems(items);
}

void NavigationController::finishTransition() {
    if (!pending_) return;
    // Moved out and cleared before it runs, since the callbacks inside may push or pop and come
    // back here; a second entry then finds nothing pending. The timer is cancelled too, or it
    // could fire later and close the next transition early.
    auto f = std::move(pending_);
    pending_ = nullptr;
    AnimationScheduler::main().cancel(pendingId_);
    f();
}

// The two controllers are the tops before and after the stack edit. They are equal when
// setViewControllers() keeps the top: the appearance calls are then skipped, but the delegate
// still hears both of its calls. `after` runs once the outgoing view is removed and the appearance
// calls are complete.
void NavigationController::transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                      bool animated, std::function<void()> after) {
    finishTransition();
    // Captured by the closing half, so the controller stays alive while the timer waits.
    auto self = std::static_pointer_cast<NavigationController>(shared());
    if (to) to->view();  // loaded before the appearance calls, as the phone does
    // Read once and captured, so each begin call gets its end call even if this controller's own
    // appearance changes during the slide.
    bool onScreen = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (to && delegate) delegate->willShowViewController(*this, *to, animated);
    if (from != to) {
        if (onScreen && from) from->beginAppearanceTransition(false, animated);
        if (onScreen && to) to->beginAppearanceTransition(true, animated);
    }
    if (isViewLoaded() && to && to->view()->superview() != view().get()) view()->insertSubview(to->view(), 0);
    layoutContent();
    syncBar();
    // The bar shows the new screen's buttons at once: until the slide ends the stack owns its
    // touches and keys, or the second click of a double click acts on the screen coming in.
    const bool slides = animated && onScreen && isViewLoaded();
    const auto entrance = slides ? view()->beginEntrance() : 0;
    auto finish = [self, from, to, onScreen, animated, after, slides, entrance] {
        if (slides) self->view()->endEntrance(entrance);
        // The superview test leaves the view alone if it was moved to another parent during the
        // slide.
        if (from && from != to && from->isViewLoaded() && from->view()->superview() == self->view().get())
            from->view()->removeFromSuperview();
        if (from != to) {
            if (onScreen && from) from->endAppearanceTransition();
            if (onScreen && to) to->endAppearanceTransition();
        }
        if (after) after();
        if (to && self->delegate) self->delegate->didShowViewController(*self, *to, animated);
    };
    // Without a slide the closing half runs right here, so didShowViewController arrives before
    // the push or pop returns to its caller.
    if (slides) {
        pending_ = finish;
        pendingId_ = AnimationScheduler::main().schedule(kPushSeconds, [self] {
            if (!self->pending_) return;
            auto f = std::move(self->pending_);
            self->pending_ = nullptr;
            f();
        });
    } else {
        finish();
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    // The callbacks of the previous change may alter the stack, so they run before its top is
    // read.
    finishTransition();
    auto from = topViewController();
    // The screen that goes under takes its keyboard with it: an edit left open would keep the
    // keyboard over the new screen.
    if (from && from->isViewLoaded()) from->view()->endEditing(true);
    addChildViewController(vc);
    stack_.push_back(vc);
    // Raised before transition() so the appearance callbacks can see it, and lowered only after
    // the closing ones.
    vc->setMovingToParent(true);
    transition(from, vc, animated, [vc, this] {
        vc->setMovingToParent(false);
        vc->didMoveToParentViewController(this);
    });
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    finishTransition();
    // The root is not popped: with one screen or none the caller gets null.
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    from->willMoveToParentViewController(nullptr);
    stack_.pop_back();
    from->setMovingFromParent(true);
    transition(from, topViewController(), animated, [from] {
        from->setMovingFromParent(false);
        from->removeFromParentViewController();
    });
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

// Pops everything above the target, which is matched by address. With the stack A, B, C, D and
// target B, it returns C and D, and the transition runs from D to B; C gets the parent calls but
// no appearance calls. A target that is already on top or not in the stack gives an empty result.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                        bool animated) {
    finishTransition();
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& v) { return v.get() == target; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& vc : popped) {
        vc->willMoveToParentViewController(nullptr);
        vc->setMovingFromParent(true);
    }
    transition(from, topViewController(), animated, [popped] {
        for (auto& vc : popped) {
            vc->setMovingFromParent(false);
            vc->removeFromParentViewController();
        }
    });
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    finishTransition();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed, added;
    // Both differences are taken before stack_ is overwritten. Going from A, B to A, C removes B
    // and adds C, while A keeps its parent link and gets no parent calls.
    for (auto& vc : stack_)
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end()) removed.push_back(vc);
    for (auto& vc : controllers)
        if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) added.push_back(vc);
    for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
    for (auto& vc : added) addChildViewController(vc);
    stack_ = std::move(controllers);
    transition(from, topViewController(), animated, [this, removed, added] {
        for (auto& vc : removed) vc->removeFromParentViewController();
        for (auto& vc : added) vc->didMoveToParentViewController(this);
    });
}

// The top screen decides about rotation here and in the two methods below; the fallbacks count
// only for an empty stack.
bool NavigationController::shouldAutorotate() {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : MaskPortrait;
}

InterfaceOrientation NavigationController::preferredInterfaceOrientationForPresentation() {
    auto top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation() : InterfaceOrientation::Portrait;
}

}  // namespace platform
