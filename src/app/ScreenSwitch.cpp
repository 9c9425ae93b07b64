/*
 * Changes a navigation stack inside an animation block, after putting a push transition on the
 * layer of the navigation controller's view. replaceStack() only wraps its screen in a change
 * function and passes it to changeStack(), which does the animating for both.
 */
#include "app/ScreenSwitch.h"

#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"

namespace pos {

void ScreenSwitch::replaceStack(platform::NavigationController& navigation,
                                const std::shared_ptr<platform::ViewController>& screen, const std::string& subtype,
                                std::function<void()> completion) {
    // The lambda holds its own shared pointer, which keeps the screen alive until the stack takes
    // it.
    changeStack(
        navigation, subtype, [screen](platform::NavigationController& stack) { stack.setViewControllers({screen}, false); },
        std::move(completion));
}

void ScreenSwitch::changeStack(platform::NavigationController& navigation, const std::string& subtype,
                               std::function<void(platform::NavigationController&)> change,
                               std::function<void()> completion) {
    // The navigation controller is captured by reference and has to live until the block has run;
    // the other values are owned by the lambdas.
    platform::View::animate(
        kDuration, 0, platform::AnimationOptionNone,
        [&navigation, subtype, change = std::move(change)] {
            auto transition = platform::TransitionAnimation::withType("push", subtype);
            transition->duration = kDuration;
            transition->timingFunction = platform::TimingFunction::EaseInEaseOut;
            navigation.view()->layer()->addAnimation(transition, kTransitionKey);
            change(navigation);
        },
        [completion = std::move(completion)](bool) {
            // The default completion is empty, and calling an empty std::function throws.
            if (completion) completion();
        });
}

}  // namespace pos
