#include "app/ScreenSwitch.h"

#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"

namespace pos {

void ScreenSwitch::replaceStack(platform::NavigationController& navigation,
                                const std::shared_ptr<platform::ViewController>& screen, const std::string& subtype,
                                std::function<void()> completion) {
    platform::View::animate(
        kDuration, 0, platform::AnimationOptionNone,
        [&navigation, screen, subtype] {
            auto transition = platform::TransitionAnimation::withType("push", subtype);
            transition->duration = kDuration;
            transition->timingFunction = platform::TimingFunction::EaseInEaseOut;
            navigation.view()->layer()->addAnimation(transition, kTransitionKey);
            navigation.setViewControllers({screen}, false);
        },
        [completion = std::move(completion)](bool) {
            if (completion) completion();
        });
}

}  // namespace pos
