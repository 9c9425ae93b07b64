#pragma once
// The top-level screen change: a 0.3 s push transition on the navigation controller's layer,
// then the stack replaced by one screen without animation.
#include <functional>
#include <memory>
#include <string>

namespace platform {
class NavigationController;
class ViewController;
}  // namespace platform

namespace pos {

class ScreenSwitch {
public:
    static constexpr double kDuration = 0.3;
    static constexpr const char* kTransitionKey = "screenSwitch";

    // subtype: "fromLeft" or "fromRight". The completion runs when the animation has ended.
    static void replaceStack(platform::NavigationController& navigation,
                             const std::shared_ptr<platform::ViewController>& screen, const std::string& subtype,
                             std::function<void()> completion = nullptr);
    // The same transition around another change of the stack (a push or a pop without animation).
    static void changeStack(platform::NavigationController& navigation, const std::string& subtype,
                            std::function<void(platform::NavigationController&)> change,
                            std::function<void()> completion = nullptr);
};

}  // namespace pos
