#pragma once
// A screen: its view loaded on demand, the appearance lifecycle (forwarded to children),
// child controllers, modal presentation, segues from its storyboard, navigation items and
// orientation answers.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Orientation.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform {

class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen, OverCurrentContext };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal, CrossDissolve, PartialCurl };
enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8, RectEdgeAll = 15 };

class ViewController : public Responder {
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    ~ViewController() override;

    std::shared_ptr<ViewController> shared() { return std::static_pointer_cast<ViewController>(shared_from_this()); }
    // This screen for the callbacks of views that can outlive it (empty when no one owns it).
    template <typename Screen>
    std::weak_ptr<Screen> weakScreen() {
        return std::static_pointer_cast<Screen>(weak_from_this().lock());
    }

    // The view, loaded (loadView then viewDidLoad) on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Makes a plain view of the screen's size; override to build the view yourself.
    virtual void loadView();

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // Appearance. begin/end call the four calls above once per change and, when this
    // controller forwards automatically, pass them to the children whose views are in
    // this controller's view.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    Appearance appearance() const { return appearance_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    std::shared_ptr<NavigationItem> navigationItem();

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    // Calls willMoveToParentViewController(this) on the child (didMove is the caller's).
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Calls didMoveToParentViewController(nullptr) (willMove is the caller's).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // The nearest navigation controller above (or this one's own stack's).
    NavigationController* navigationController() const;

    // Modal presentation, in the window of the presenting controller.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents (or, when it presents nothing, itself).
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    // A screen that goes (taken from its parent or from its window) first closes, without
    // animation and topmost first, everything it and the screens inside it presented, and ends
    // the editing in them: nothing it showed stays drawn over the screens that replace it, and
    // nothing presented keeps a pointer to a presenter that can go.
    void closeWhatItPresented();
    // Something this screen shows outside its view (a dialog or a sheet in a window of its own,
    // an overlay on the window) is closed by close when the screen closes what it presented.
    // The key names it: showing it again replaces its earlier closer. close must do nothing
    // once the thing has gone by itself.
    void closeWithScreen(const void* key, std::function<void()> close);
    // The screen the app's screens stand on: the root of the normal-level window, or null
    // while no window has one. What it shows outside its view goes when its stack is replaced.
    static std::shared_ptr<ViewController> standingScreen();
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;

    // Segues of this controller's storyboard scene. The sender travels to prepareForSegue.
    void performSegue(const std::string& identifier, std::any sender = {});
    virtual bool shouldPerformSegue(const std::string& /*identifier*/, const std::any& /*sender*/) { return true; }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}
    // Unwind: a controller that answers yes receives the action, then the stack is unwound to it.
    virtual bool canPerformUnwindSegueAction(const std::string& /*action*/, ViewController& /*from*/,
                                             const std::any& /*sender*/) { return false; }
    virtual void unwindSegueAction(const std::string& /*action*/, StoryboardSegue& /*segue*/) {}
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    void setStoryboard(const std::shared_ptr<Storyboard>& storyboard, const std::string& identifier);

    // Orientation and status bar answers.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return MaskPortrait; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() { return InterfaceOrientation::Portrait; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) { return o == InterfaceOrientation::Portrait; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}
    InterfaceOrientation interfaceOrientation() const;
    virtual bool prefersStatusBarHidden() { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() { return StatusBarStyle::Default; }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdates() const { return statusBarUpdates_; }

    unsigned edgesForExtendedLayout = RectEdgeAll;
    bool automaticallyAdjustsScrollViewInsets = true;
    bool hidesBottomBarWhenPushed = false;
    Size preferredContentSize;

    Responder* nextResponder() const override;
    virtual std::string className() const { return "ViewController"; }

protected:
    // Called by containers around moves (navigation pushes and pops, presentation).
    friend class NavigationController;
    friend class StoryboardSegue;
    void setMovingToParent(bool v) { movingToParent_ = v; }
    void setMovingFromParent(bool v) { movingFromParent_ = v; }
    void setParentInternal(ViewController* parent) { parent_ = parent; }

private:
    void forwardAppearance(const std::function<void(ViewController&)>& call);
    void finishPresentation(const std::shared_ptr<ViewController>& vc, bool animated, std::function<void()> completion);
    void closePresented();

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool beingPresented_ = false, beingDismissed_ = false;
    bool movingToParent_ = false, movingFromParent_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::vector<std::pair<const void*, std::function<void()>>> shownOutside_;
    ViewController* presenting_ = nullptr;
    std::shared_ptr<Storyboard> storyboard_;
    std::string storyboardIdentifier_;
    int statusBarUpdates_ = 0;
};

}  // namespace platform
