#pragma once
// A container with a menu screen lying behind a main screen: opening moves and scales the
// main view aside while the menu grows to full size, and a clear button over the main view
// closes it; the main screen can be swapped with a slide or fade.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/ClosingCover.h"

namespace pos {

class SideMenuViewController;

enum class SideMenuAnimationType { Slide = 0, Fade = 1 };

struct SideMenuOffset {
    double horizontal = 0;
    double vertical = 0;
};

class SideMenuViewControllerDelegate {
public:
    virtual ~SideMenuViewControllerDelegate() = default;
    virtual void sideMenuViewControllerWillOpenMenu(SideMenuViewController&) {}
    virtual void sideMenuViewControllerDidOpenMenu(SideMenuViewController&) {}
    virtual void sideMenuViewControllerWillCloseMenu(SideMenuViewController&) {}
    virtual void sideMenuViewControllerDidCloseMenu(SideMenuViewController&) {}
};

class SideMenuViewController : public platform::ViewController {
public:
    using Completion = std::function<void(bool finished)>;
    using ControllerPtr = std::shared_ptr<platform::ViewController>;

    static constexpr double kDefaultAnimationDuration = 0.4;
    static constexpr double kDefaultSwapDuration = 0.45;
    static constexpr double kClosedSwapDuration = 0.35;
    static constexpr double kOpenSwapDelay = 0.2;
    static constexpr double kDimmingFadeDuration = 0.4;
    static constexpr unsigned kEaseOutOption = 0x20000;

    static std::shared_ptr<SideMenuViewController> initWithMenuViewController(const ControllerPtr& menu,
                                                                              const ControllerPtr& main);
    ~SideMenuViewController() override;

    std::weak_ptr<SideMenuViewControllerDelegate> delegate;
    SideMenuAnimationType animationType = SideMenuAnimationType::Slide;
    double animationDuration = kDefaultAnimationDuration;
    double animationSwapDuration = kDefaultSwapDuration;
    bool isOpen() const { return open_; }
    SideMenuOffset edgeOffset;
    double zoomScale() const { return zoomScale_; }
    // The close transform divides by the scale: a scale that is not above 0 is refused.
    [[nodiscard]] bool setZoomScale(double scale);
    platform::Color shadowColor = platform::Color::blackColor();
    std::string closeOverlayAccessibilityLabel;
    std::string closeOverlayAccessibilityHint;

    const ControllerPtr& menuViewController() const { return menuViewController_; }
    const ControllerPtr& mainViewController() const { return mainViewController_; }
    // Only stores the controller; setMainViewController(vc, animated, closeMenu) swaps it in.
    void setMainViewController(const ControllerPtr& vc) { mainViewController_ = vc; }
    void setMainViewController(const ControllerPtr& vc, bool animated, bool closeMenu);
    const std::shared_ptr<platform::Button>& closeOverlayButton() const { return closeOverlayButton_; }
    const std::shared_ptr<platform::View>& containerView() const { return containerView_; }

    void openMenuAnimated(bool animated, Completion completion);
    void closeMenuAnimated(bool animated, Completion completion);
    void toggleMenuAnimated(bool animated, Completion completion);

    platform::AffineTransform openTransformForView(const platform::View& view) const;
    platform::AffineTransform closeTransformForMenuView();

    void viewDidLoad() override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return 30; }
    platform::ViewController* childViewControllerForStatusBarStyle() const;
    platform::ViewController* childViewControllerForStatusBarHidden() const {
        return childViewControllerForStatusBarStyle();
    }
    void updateStatusBarStyle() { setNeedsStatusBarAppearanceUpdate(); }
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(platform::InterfaceOrientation o) override;
    std::string className() const override { return "SideMenuViewController"; }

private:
    std::shared_ptr<SideMenuViewController> self() {
        return std::static_pointer_cast<SideMenuViewController>(shared());
    }
    template <typename Call>
    void tellDelegate(Call call);
    void addViewController(const ControllerPtr& vc);
    void updateMenuViewWithTransform(const platform::AffineTransform& transform);
    std::shared_ptr<platform::View> menuView();
    void addShadowToViewController(const ControllerPtr& vc);
    void removeShadowFromViewController(const ControllerPtr& vc);
    void addOverlayButtonToMainViewController();
    void removeOverlayButtonFromMainViewController();
    void endOpening(unsigned long long slide, bool finished);
    void finishSwap(const ControllerPtr& oldMain, const ControllerPtr& newMain,
                    const std::shared_ptr<platform::View>& dimming, unsigned long long slide);

    bool open_ = false;
    // Counts the opening and closing slides: the end of one that a later one overtook changes
    // nothing.
    unsigned long long slide_ = 0;
    double zoomScale_ = 1;
    ControllerPtr menuViewController_, mainViewController_;
    std::shared_ptr<platform::View> absentMenuView_;
    std::shared_ptr<platform::Button> closeOverlayButton_;
    // Over the whole screen while the menu slides shut: a tap there must not reach the menu's
    // rows or the main screen before the menu is shut.
    ClosingCover closingCover_;
    std::shared_ptr<platform::View> containerView_;
};

// The side-menu container a screen was given, or else its parent's: every screen below the
// container finds it. Not retained.
SideMenuViewController* sideMenuViewController(const platform::ViewController& vc);
void setSideMenuViewController(const platform::ViewController& vc, const std::shared_ptr<SideMenuViewController>& menu);

}  // namespace pos
