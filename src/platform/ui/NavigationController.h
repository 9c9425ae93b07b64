#pragma once
// A stack of screens under a navigation bar: push, pop, pop to root or to a screen, replace
// the stack, hide the bar; appearance calls go to the screens that come and go.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The presented controller of the top screen, else the top screen.
    std::shared_ptr<ViewController> visibleViewController() const;

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool toolbarHidden = true;
    NavigationControllerDelegate* delegate = nullptr;  // not owned
    // Finishes a running push or pop at once (tests, and a new push during an animated one).
    void finishTransition();

    void loadView() override;
    // Subclasses that override it call this one first.
    void viewDidLoad() override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    InterfaceOrientation preferredInterfaceOrientationForPresentation() override;
    std::string className() const override { return "NavigationController"; }

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, std::function<void()> after);
    void layoutContent();
    void placeBar(const Rect& bounds);
    void syncBar();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    // The bar's colour under the status bar, as a phone extends a top bar's background to the
    // screen's edge: content scrolled up behind the bar does not show above it.
    std::shared_ptr<View> statusBarBacking_;
    bool barHidden_ = false;
    std::function<void()> pending_;
    unsigned long long pendingId_ = 0;
};

}  // namespace platform
