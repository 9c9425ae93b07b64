#pragma once
// Leaves a screen the way the trade screens go back: the navigation view slides in from the
// left for 0.3 seconds while the stack pops without its own animation.
namespace platform {
class NavigationController;
}

namespace pos {

class BackTransition {
public:
    static constexpr double kDuration = 0.3;
    static constexpr const char* kTransitionKey = "kCATransition";

    static void popTop(platform::NavigationController& navigation);
    static void popToRoot(platform::NavigationController& navigation);

private:
    static void slideFromLeft(platform::NavigationController& navigation);
};

}  // namespace pos
