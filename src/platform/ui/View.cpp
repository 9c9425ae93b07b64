/*
 * Keeps a tree of views in step with a parallel tree of layers. The layer holds the geometry, and
 * the view adds what follows from a change of it: layout, redrawing and the resizing of subviews.
 * A parent owns its subviews, while the pointer back to the parent is a plain one, so adding,
 * moving, removing and destroying must keep both pointers and the layer order in agreement. Touch
 * targeting and visibility tests rely on that order, with later subviews in front. Animation
 * blocks run at once under a stack of contexts shared by all views, and their completions are
 * scheduled on the main scheduler.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

struct AnimationContext {
    std::string id;
    double duration = 0.2;
    double delay = 0;
    unsigned options = 0;
    double repeatCount = 0;
    std::function<void(const std::string&, bool)> didStop;
};

// The stack is built on first use, so it is ready even for code that runs while other globals are
// still being set up.
std::vector<AnimationContext>& animationContexts() {
    static std::vector<AnimationContext> contexts;
    return contexts;
}
// A depth rather than a flag, so that the end of an inner performWithoutAnimation does not switch
// animation back on inside an outer one.
int withoutAnimationDepth = 0;
// The begun but uncommitted animations, innermost last. Each also has a copy on animationContexts,
// which isAnimating and currentAnimationDuration read; the repeat count and the stop block are set
// only here.
std::vector<AnimationContext> pendingBeginCommit;

// Shares a change of length among the flexible parts in proportion to their lengths.
void distribute(double delta, bool flexA, double& a, bool flexB, double& b, bool flexC, double& c) {
    double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    int count = flexA + flexB + flexC;
    if (count == 0) return;
    // A growth of 100 over flexible lengths of 20 and 80 gives them 20 and 80. If the flexible
    // lengths add up to nothing there is no proportion to follow, so the change is split evenly,
    // which also avoids dividing by zero.
    auto share = [&](bool flex, double v) { return !flex ? 0.0 : total > 0 ? delta * v / total : delta / count; };
    double da = share(flexA, a), db = share(flexB, b), dc = share(flexC, c);
    a += da;
    b += db;
    c += dc;
}

}  // namespace

View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

View::View(const Rect& frame, std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {
    // The layer is used at once and throughout, so it must not be null.
    layer_->setDelegate(this);
    layer_->setFrame(frame);
}

View::~View() {
    // The layer, subviews and recognizers may have other owners and outlive this view, so their
    // plain pointers to it are cleared.
    layer_->setDelegate(nullptr);
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : gestureRecognizers_) g->view_ = nullptr;
}

void View::setFrame(const Rect& frame) {
    // The old size has to be read first, because the layer holds the only copy of it.
    Size old = bounds().size;
    layer_->setFrame(frame);
    // A pure move leaves the size alone and so costs no layout, drawing or resizing of subviews.
    if (!(old == bounds().size)) {
        setNeedsLayout();
        setNeedsDisplay();
        resizeSubviews(old);
    }
}

void View::setBounds(const Rect& b) {
    Size old = bounds().size;
    layer_->setBounds(b);
    // A change of the bounds' origin alone, as in scrolling, ends here.
    if (!(old == b.size)) {
        setNeedsLayout();
        setNeedsDisplay();
        resizeSubviews(old);
    }
}

Color View::tintColor() const {
    // The nearest view with an explicit mode decides. Normal stops the search, so a Normal view
    // inside a Dimmed one keeps its colour, while Dimmed overrides even a tint set on the view
    // itself.
    for (const View* v = this; v; v = v->superview_)
        if (v->tintAdjustmentMode_ == TintAdjustmentMode::Dimmed) return Color::white(0.56);
        else if (v->tintAdjustmentMode_ == TintAdjustmentMode::Normal) break;
    // Without dimming, the nearest tint set on the view or above it wins.
    for (const View* v = this; v; v = v->superview_)
        if (v->hasTintColor_) return v->tintColor_;
    return Color::rgb(0, 122 / 255.0, 1);
}

void View::setTintColor(const Color& c) {
    tintColor_ = c;
    hasTintColor_ = true;
    notifyTintChange();
}

void View::setTintAdjustmentMode(TintAdjustmentMode mode) {
    if (tintAdjustmentMode_ == mode) return;
    tintAdjustmentMode_ = mode;
    notifyTintChange();
}

void View::notifyTintChange() {
    tintColorDidChange();
    setNeedsDisplay();
    // The hooks may add or remove subviews, so the loop runs over a copy, which also keeps each
    // view alive until its turn.
    auto subs = subviews_;
    for (auto& s : subs) s->notifyTintChange();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // The view itself comes first, then its subviews depth first; hidden ones are found too.
    if (tag_ == tag) return shared();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// Sets the back pointer and nothing else: no hooks, no layer and no change to a parent's list,
// which the caller must keep in agreement.
void View::setSuperviewInternal(View* superview) { superview_ = superview; }

void View::notifyWindowChange(Window* oldWindow, Window* newWindow) {
    // Callers change the tree first, so the hooks already see the new window. A move within one
    // window stops here.
    if (oldWindow == newWindow) return;
    didMoveToWindow();
    onScreenDidChange();
    auto subs = subviews_;
    for (auto& s : subs) s->notifyWindowChange(oldWindow, newWindow);
}

void View::notifyOnScreenChange() {
    onScreenDidChange();
    auto subs = subviews_;
    for (auto& s : subs) s->notifyOnScreenChange();
}

bool View::isInVisibleWindow() const {
    const Window* shownIn = window();
    return shownIn && !shownIn->isHidden();
}

namespace {

// Whether the view, or one inside it, is drawn opaque over the whole of `area` (in screen
// points; `origin` is where the view's window stands on the screen).
bool coversWhole(const View& view, const Rect& area, Point origin) {
    // Hiding and transparency apply to everything inside, so no subview can make up for them.
    if (view.isHidden() || view.alpha() < 1) return false;
    Rect mine = view.convertRectTo(view.bounds(), nullptr);
    mine.origin = mine.origin + origin;
    const bool holdsArea = mine.contains(area);
    if (view.clipsToBounds() && !holdsArea) return false;  // nothing inside reaches all of it
    // Rounded corners leave gaps, so such a view does not count as covering even where its corners
    // lie outside the area.
    if (holdsArea && view.backgroundColor().alpha >= 1 && view.layer()->cornerRadius <= 0) return true;
    // One subview has to cover the whole area. Two that cover half each do not count, so in doubt
    // the view below is taken as visible.
    for (const auto& sub : view.subviews())
        if (coversWhole(*sub, area, origin)) return true;
    return false;
}

}  // namespace

bool View::isVisibleOnScreen() const {
    const Window* shownIn = window();
    if (!shownIn || shownIn->isHidden()) return false;
    for (const View* v = this; v && v != shownIn; v = v->superview_)
        if (v->isHidden() || v->alpha() <= 0) return false;
    const Point windowOrigin = shownIn->frame().origin;
    Rect area = convertRectTo(bounds(), nullptr);
    // Adding the window's origin gives screen points, so that areas from different windows can be
    // compared.
    area.origin = area.origin + windowOrigin;
    if (area.isEmpty()) return false;
    // Stacked above in the window: the later siblings of the view and of every view holding it.
    for (const View* v = this; v->superview_; v = v->superview_) {
        // In a parent with subviews A, B and C, a view inside B can be covered by C but not by A.
        // The loop repeats this at each level up to the window.
        const auto& siblings = v->superview_->subviews_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
        if (it == siblings.end()) continue;
        for (++it; it != siblings.end(); ++it)
            if (coversWhole(**it, area, windowOrigin)) return false;
    }
    const auto windows = Application::shared().windows();
    auto own = std::find_if(windows.begin(), windows.end(), [shownIn](const auto& w) { return w.get() == shownIn; });
    // A window that is not in the application's list has no known place in the stack, so no other
    // window can be said to cover it.
    if (own == windows.end()) return true;
    for (auto it = own + 1; it != windows.end(); ++it) {
        if (coversWhole(**it, area, (*it)->frame().origin)) return false;
    }
    return true;
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    if (!view || view.get() == this) return;
    // Between leaving one list and joining the other the view may have no owner, so this reference
    // keeps it alive.
    auto keep = view;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    // With the same parent this is a mere change of order, and the moving hooks are left out.
    bool sameParent = view->superview_ == this;
    if (!sameParent) {
        view->willMoveToSuperview(this);
        if (oldWindow != newWindow) view->willMoveToWindow(newWindow);
    }
    if (sameParent) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index was meant for the list before the removal. Moving B in A, B, C, D to index 3
        // becomes index 2 once B is out, which puts it just before D as asked.
        if (old < index) --index;
    } else if (view->superview_) {
        View* previous = view->superview_;
        // The old parent is told while the view is still in its list. removeFromSuperview is not
        // used here, so the view moves without giving up focus and gets one set of hooks.
        previous->willRemoveSubview(view.get());
        auto& subs = previous->subviews_;
        subs.erase(std::remove(subs.begin(), subs.end(), view), subs.end());
    }
    // Limits an index past the end, and also allows for a hook above having shortened the list.
    index = std::min(index, subviews_.size());
    // The layer goes below that of the view now at this index, so this must come before the view
    // itself enters the list.
    if (index < subviews_.size()) layer_->insertSublayerBelow(view->layer_, subviews_[index]->layer_.get());
    else layer_->addSublayer(view->layer_);
    subviews_.insert(subviews_.begin() + static_cast<long>(index), keep);
    view->superview_ = this;
    if (sameParent) return;
    view->didMoveToSuperview();
    // The parent pointer is already set, so window() gives the new window inside these hooks.
    view->notifyWindowChange(oldWindow, newWindow);
    didAddSubview(view.get());
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view at the very back; insertSubviewAbove puts it at the very
    // front instead.
    insertSubview(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The parent's list may hold the last reference, and erasing it would destroy this view in the
    // middle of the function.
    auto keep = shared();
    Window* oldWindow = window();
    // A first responder inside the removed tree gives up its status.
    if (auto* fr = dynamic_cast<View*>(Responder::firstResponder()); fr && (fr == this || fr->isDescendantOf(this)))
        fr->resignFirstResponder();
    // The "will" hooks run while the view is still in the tree, and the "did" hooks after list,
    // layer and parent pointer have all been changed.
    willMoveToSuperview(nullptr);
    if (oldWindow) willMoveToWindow(nullptr);
    parent->willRemoveSubview(this);
    auto& subs = parent->subviews_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& v) { return v.get() == this; }), subs.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    didMoveToSuperview();
    notifyWindowChange(oldWindow, nullptr);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    // The layer order must follow the list, or the view drawn in front would not be the one
    // hitTest tries first.
    layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayer(keep->layer_, 0);
}

void View::exchangeSubviews(size_t i, size_t j) {
    if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
    std::swap(subviews_[i], subviews_[j]);
    // Re-stack the views' layers in the new order.
    for (auto& v : subviews_) layer_->addSublayer(v->layer_);
}

bool View::isDescendantOf(const View* view) const {
    // A view counts as its own descendant, so endEditing also reaches a first responder that is
    // the view itself.
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

Window* View::window() const {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    // A tree whose root is not a Window is off screen and gives null; a Window gives itself.
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

void View::layoutIfNeeded() {
    auto keep = shared();
    if (needsLayout_) {
        // The flag is cleared before the layout runs, so a request made during it stays set for
        // the next pass instead of being wiped out.
        needsLayout_ = false;
        if (viewController_) viewController_->viewWillLayoutSubviews();
        layoutSubviews();
        if (viewController_) viewController_->viewDidLayoutSubviews();
    }
    // Subviews are visited even if this view needed nothing, since one deeper down may. They come
    // after the view's own layout, which may have given them new sizes.
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    Size newSize = bounds().size;
    auto subs = subviews_;
    for (auto& s : subs) s->autoresize(oldSize, newSize);
}

void View::autoresize(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    if (m == AutoresizingNone) return;
    Rect f = frame();
    // Left, width and right add up to the old parent's width. For 50 + 100 + 50 in a parent
    // growing from 200 to 300, with both margins flexible, each margin gains 50 and the view stays
    // centred.
    double left = f.minX(), width = f.width(), right = oldSuper.width - f.maxX();
    double top = f.minY(), height = f.height(), bottom = oldSuper.height - f.maxY();
    distribute(newSuper.width - oldSuper.width, m & FlexibleLeftMargin, left, m & FlexibleWidth, width,
               m & FlexibleRightMargin, right);
    distribute(newSuper.height - oldSuper.height, m & FlexibleTopMargin, top, m & FlexibleHeight, height,
               m & FlexibleBottomMargin, bottom);
    // A shrinking parent can push a length below zero, so it is held at zero. If the size changed,
    // setFrame carries the resizing on to this view's own subviews.
    setFrame(Rect(left, top, std::max(0.0, width), std::max(0.0, height)));
}

void View::drawRect(GraphicsContext&, const Rect&) {}

void View::drawLayer(Layer&, GraphicsContext& context) { drawRect(context, bounds()); }

void View::layoutSublayersOfLayer(Layer&) {}

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    if (isHidden() || !userInteractionEnabled_) return nullptr;
    // A leaving overlay stands over the screen until it is gone, even faded out: a touch meant
    // for what it covered when it was tapped (a double tap's second tap) must not land under it.
    if (leaving_) {
        // Key presses pass through a leaving overlay to what lies under it, while touches are
        // still caught.
        if (event && event->type == EventType::Presses) return nullptr;
        // The overlay itself is returned and its subviews are not asked, so its buttons cannot be
        // pressed again on the way out.
        return pointInside(p, event) ? shared() : nullptr;
    }
    // An appearing overlay covers its place, for keys too: nothing under it is meant yet.
    if (appearing_) return pointInside(p, event) ? shared() : nullptr;
    // The alpha test has to follow the two overlay cases, which must catch touches even at alpha
    // 0. A point outside the bounds ends the search, so subviews that stick out cannot be hit
    // there.
    if (alpha() < 0.01 || !pointInside(p, event)) return nullptr;
    // The last subview is in front, so the search goes backwards and the first hit wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        Point q = (*it)->convertPointFrom(p, this);
        if (auto hit = (*it)->hitTest(q, event)) return hit;
    }
    return shared();
}

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

bool View::isWithinLeaving() const {
    for (const View* v = this; v; v = v->superview())
        if (v->leaving_) return true;
    return false;
}

void View::layerRunsTransition(Layer&, double seconds) { appearFor(seconds); }

void View::appearFor(double entranceSeconds) {
    const auto entrance = beginEntrance();
    // The scheduled end holds the view weakly, so a pending entrance does not keep a removed view
    // alive.
    std::weak_ptr<View> weak = shared();
    AnimationScheduler::main().schedule(entranceSeconds, [weak, entrance] {
        if (auto self = weak.lock()) self->endEntrance(entrance);
    });
}

unsigned long long View::beginEntrance() {
    setAppearing(true);
    // The number identifies this entrance and must be handed back to endEntrance.
    return entrance_;
}

void View::endEntrance(unsigned long long entrance) {
    // If entrance 1 is still running when entrance 2 begins, the counter stands at 2 and the late
    // end of 1 changes nothing; the overlay keeps appearing until 2 ends.
    if (entrance_ == entrance) appearing_ = false;
}

void View::setAppearing(bool appearing) {
    appearing_ = appearing;
    // The counter also moves on when appearing is switched off, so an end scheduled earlier cannot
    // cut short a later entrance.
    ++entrance_;
}

bool View::isWithinAppearing() const {
    for (const View* v = this; v; v = v->superview())
        if (v->appearing_) return true;
    return false;
}

Point View::convertPointTo(Point p, const View* view) const {
    return layer_->convertPoint(p, view ? view->layer_.get() : nullptr);
}

Point View::convertPointFrom(Point p, const View* view) const {
    if (view) return view->layer_->convertPoint(p, layer_.get());
    // From the root's coordinates into this view's.
    const Layer* root = layer_.get();
    while (root->superlayer()) root = root->superlayer();
    return root->convertPoint(p, layer_.get());
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
    return layer_->convertRect(r, view ? view->layer_.get() : nullptr);
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
    if (view) return view->layer_->convertRect(r, layer_.get());
    const Layer* root = layer_.get();
    while (root->superlayer()) root = root->superlayer();
    return root->convertRect(r, layer_.get());
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time. The old view clears the back pointer as it lets
    // go, so the new one is set after that.
    if (recognizer->view_ && recognizer->view_ != this) recognizer->view_->removeGestureRecognizer(recognizer.get());
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end())
        gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](auto& g) { return g.get() == recognizer; });
    // The back pointer is cleared before the erase, which invalidates the iterator and may free
    // the recognizer.
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_ = nullptr;
    gestureRecognizers_.erase(it);
}

Responder* View::nextResponder() const {
    // A controller sits between its view and the superview in the responder chain.
    if (viewController_) return viewController_;
    return superview_;
}

bool View::endEditing(bool force) {
    auto* fr = dynamic_cast<View*>(Responder::firstResponder());
    // If nothing inside this view has focus there is nothing to end, and that counts as success.
    // Otherwise, unless forced, a refusal by the responder is passed on as false.
    if (!fr || !fr->isDescendantOf(this)) return true;
    if (force) {
        fr->resignFirstResponder();
        return !fr->isFirstResponder() || true;
    }
    return fr->resignFirstResponder();
}

// Block animations.

void View::animate(double duration, double delay, unsigned options, AnimationBlock animations, CompletionBlock completion) {
    // The context is on the stack just while the block runs, so changes made inside can ask
    // isAnimating and the duration. A nested animate puts its own on top and takes it off again.
    animationContexts().push_back(AnimationContext{"", duration, delay, options, 0, nullptr});
    if (animations) animations();
    animationContexts().pop_back();
    if (options & Repeat) return;  // runs until removed: the completion never comes
    // A delay of 0.5 and a duration of 1 with Autoreverse give 0.5 + 1 x 2 = 2.5 seconds. Negative
    // values count as zero.
    double total = std::max(0.0, delay) + std::max(0.0, duration) * ((options & Autoreverse) ? 2 : 1);
    if (completion) AnimationScheduler::main().schedule(total, [completion] { completion(true); });
}

void View::animate(double duration, AnimationBlock animations, CompletionBlock completion) {
    animate(duration, 0, 0, std::move(animations), std::move(completion));
}

// The two unnamed spring values are not used: the call runs as a plain animation with the same
// duration and delay.
void View::animateWithSpring(double duration, double delay, double, double, unsigned options, AnimationBlock animations,
                             CompletionBlock completion) {
    animate(duration, delay, options, std::move(animations), std::move(completion));
}

void View::transition(const std::shared_ptr<View>& view, double duration, unsigned options, AnimationBlock animations,
                      CompletionBlock completion) {
    if (view) {
        auto t = TransitionAnimation::withType("fade");
        t->duration = duration;
        view->layer()->addAnimation(t, "transition");
    }
    // Repeat is masked out because animate would otherwise return before scheduling the
    // completion.
    animate(duration, 0, options & ~(unsigned)Repeat, std::move(animations), std::move(completion));
}

void View::transition(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView, double duration,
                      unsigned options, CompletionBlock completion) {
    View* parent = fromView ? fromView->superview() : nullptr;
    if (parent && toView) {
        auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), fromView);
        // The new view takes the old one's index while that is still in place: A, from, B becomes
        // A, to, from, B and then A, to, B.
        parent->insertSubview(toView, static_cast<size_t>(it - parent->subviews_.begin()));
        fromView->removeFromSuperview();
    }
    // Runs even if nothing was exchanged, so the completion still comes.
    animate(duration, 0, options & ~(unsigned)Repeat, nullptr, std::move(completion));
}

void View::performWithoutAnimation(const AnimationBlock& actions) {
    ++withoutAnimationDepth;
    if (actions) actions();
    --withoutAnimationDepth;
}

void View::beginAnimations(const std::string& id) {
    pendingBeginCommit.push_back(AnimationContext{id, 0.2, 0, 0, 0, nullptr});
    // From here until commitAnimations the context stays on the stack, so each begin needs its
    // commit, or later changes would still count as animated.
    animationContexts().push_back(pendingBeginCommit.back());
}

void View::setAnimationDuration(double d) {
    // Both copies are changed, and each setter does nothing without a begun animation. The tops of
    // the two stacks must belong together, so call these outside any animate block opened after
    // the begin.
    if (!pendingBeginCommit.empty()) pendingBeginCommit.back().duration = animationContexts().back().duration = d;
}
void View::setAnimationDelay(double d) {
    if (!pendingBeginCommit.empty()) pendingBeginCommit.back().delay = animationContexts().back().delay = d;
}
void View::setAnimationCurve(unsigned c) {
    if (!pendingBeginCommit.empty()) pendingBeginCommit.back().options = animationContexts().back().options = c;
}
void View::setAnimationRepeatCount(double n) {
    if (!pendingBeginCommit.empty()) pendingBeginCommit.back().repeatCount = n;
}
void View::setAnimationDidStop(std::function<void(const std::string&, bool)> block) {
    if (!pendingBeginCommit.empty()) pendingBeginCommit.back().didStop = std::move(block);
}

void View::commitAnimations() {
    if (pendingBeginCommit.empty()) return;
    AnimationContext c = std::move(pendingBeginCommit.back());
    pendingBeginCommit.pop_back();
    animationContexts().pop_back();
    // An endless repetition has no end to report.
    if (!c.didStop || std::isinf(c.repeatCount)) return;
    // A delay of 1, a duration of 0.2 and a repeat count of 3 give 1.6 seconds; a count of 0 still
    // means one run.
    double total = c.delay + c.duration * std::max(1.0, c.repeatCount);
    AnimationScheduler::main().schedule(total, [c] { c.didStop(c.id, true); });
}

// Inside performWithoutAnimation the answer is false even for an animate opened within it, and
// currentAnimationDuration is then 0.
bool View::isAnimating() { return !animationContexts().empty() && withoutAnimationDepth == 0; }

double View::currentAnimationDuration() {
    return isAnimating() ? animationContexts().back().duration : 0;
}

}  // namespace platform
