#include "platform/ui/ViewController.h"

#include <algorithm>
#include <utility>

#include "platform/ui/AlertController.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
constexpr double kTransitionSeconds = 0.35;
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    // Gone without being taken away: what it presented no longer points back at it.
    if (presented_) {
        presented_->presenting_ = nullptr;
        if (presented_->view_) presented_->view_->removeFromSuperview();
    }
    for (auto& c : children_) c->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(v);
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    if (navigationItem_) navigationItem_->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>(title_);
    }
    return navigationItem_;
}

void ViewController::forwardAppearance(const std::function<void(ViewController&)>& call) {
    if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return;
    auto children = children_;
    for (auto& c : children)
        if (c->isViewLoaded() && c->view_->isDescendantOf(view_.get())) call(*c);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = shared();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        view();
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    forwardAppearance([&](ViewController& c) { c.beginAppearanceTransition(appearing, animated); });
}

void ViewController::endAppearanceTransition() {
    auto keep = shared();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(false);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(false);
    } else {
        return;
    }
    forwardAppearance([](ViewController& c) { c.endAppearanceTransition(); });
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    auto keep = shared();
    closeWhatItPresented();
    auto& kids = parent->children_;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [this](auto& c) { return c.get() == this; }), kids.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    if (presenting_) return presenting_->navigationController();
    return nullptr;
}

InterfaceOrientation ViewController::interfaceOrientation() const { return Application::shared().statusBarOrientation(); }

Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

void ViewController::setStoryboard(const std::shared_ptr<Storyboard>& storyboard, const std::string& identifier) {
    storyboard_ = storyboard;
    storyboardIdentifier_ = identifier;
}

// Modal presentation: the presented view covers the presenting controller's window; a
// full-screen presentation takes the presenting view out once the transition ends.

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc) return;
    // An alert whose action was just tapped makes way at once for what its handler presents.
    if (auto* alert = dynamic_cast<AlertController*>(presented_.get()); alert && alert->executedAction())
        dismissViewController(false);
    if (presented_) return;
    // The presentation covers the window that shows this controller (or a parent of it).
    Window* window = nullptr;
    for (ViewController* p = this; p && !window; p = p->parent_)
        if (p->view_) window = p->view_->window();
    if (!window) return;
    // A screen presented over a field being edited ends the editing first, so that the
    // keyboard does not stay over the new screen; an alert is a question about the screen
    // below and leaves it as it is.
    if (!dynamic_cast<AlertController*>(vc.get())) window->endEditing(true);
    presented_ = vc;
    vc->presenting_ = this;
    vc->beingPresented_ = true;
    auto v = vc->view();
    bool full = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    v->setFrame(window->bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto self = shared();
    if (full) beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    window->addSubview(v);
    // Coming in, the presented screen owns its touches and keys as an overlay does.
    const auto entrance = animated ? v->beginEntrance() : 0;
    auto finish = [self, vc, v, full, completion, animated, entrance] {
        if (animated) v->endEntrance(entrance);
        // A dismissal that began before the presentation ended has already shown the
        // presenter again and ends both transitions itself: hiding the presenter now would
        // leave it hidden once the presented view goes.
        if (vc->beingDismissed_ || self->presented_ != vc) {
            vc->beingPresented_ = false;
            if (completion) completion();
            return;
        }
        if (full) {
            self->endAppearanceTransition();
            ViewController* top = self.get();
            while (top->parent_) top = top->parent_;
            if (top->view_ && top->view_->superview()) top->view_->setHidden(true);
        }
        vc->endAppearanceTransition();
        vc->beingPresented_ = false;
        if (completion) completion();
    };
    if (animated) AnimationScheduler::main().schedule(kTransitionSeconds, finish);
    else finish();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
        return;
    }
    auto vc = presented_;
    // What the presented controller presents goes first, without animation.
    if (vc->presented_) vc->dismissViewController(false);
    auto self = shared();
    bool full = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    vc->beingDismissed_ = true;
    vc->beginAppearanceTransition(false, animated);
    if (full) {
        ViewController* top = this;
        while (top->parent_) top = top->parent_;
        if (top->view_) top->view_->setHidden(false);
        beginAppearanceTransition(true, animated);
    }
    auto finish = [self, vc, full, completion] {
        if (vc->view_) vc->view_->removeFromSuperview();
        vc->endAppearanceTransition();
        if (full) self->endAppearanceTransition();
        vc->beingDismissed_ = false;
        vc->presenting_ = nullptr;
        if (self->presented_ == vc) self->presented_.reset();
        if (completion) completion();
    };
    if (animated) AnimationScheduler::main().schedule(kTransitionSeconds, finish);
    else finish();
}

void ViewController::closeWithScreen(const void* key, std::function<void()> close) {
    auto same = std::find_if(shownOutside_.begin(), shownOutside_.end(), [key](auto& shown) { return shown.first == key; });
    if (same != shownOutside_.end()) shownOutside_.erase(same);
    shownOutside_.emplace_back(key, std::move(close));
}

std::shared_ptr<ViewController> ViewController::standingScreen() {
    for (const auto& window : Application::shared().windows())
        if (window->windowLevel == Window::levelNormal && window->rootViewController()) return window->rootViewController();
    return nullptr;
}

void ViewController::closeWhatItPresented() {
    auto keep = shared();
    // What stands in windows of its own is above everything else: it goes first, newest first.
    auto shown = std::exchange(shownOutside_, {});
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) it->second();
    closePresented();
    auto children = children_;
    for (auto& child : children) child->closeWhatItPresented();
    if (view_) view_->endEditing(true);
}

// The presented screen leaves with its own presentations closed first; the presenter is going
// too, so it is not brought back on the screen, but the window's root view a full-screen
// presentation hid shows again.
void ViewController::closePresented() {
    if (!presented_) return;
    auto vc = presented_;
    vc->closeWhatItPresented();
    const bool full = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    vc->beingDismissed_ = true;
    vc->beginAppearanceTransition(false, false);
    if (vc->view_) vc->view_->removeFromSuperview();
    vc->endAppearanceTransition();
    vc->beingDismissed_ = false;
    vc->presenting_ = nullptr;
    if (presented_ == vc) presented_.reset();
    if (full) {
        ViewController* top = this;
        while (top->parent_) top = top->parent_;
        if (top->view_) top->view_->setHidden(false);
    }
}

void ViewController::performSegue(const std::string& identifier, std::any sender) {
    auto board = storyboard();
    if (!board) return;
    if (!shouldPerformSegue(identifier, sender)) return;
    board->performSegue(*this, identifier, std::move(sender));
}

}  // namespace platform
