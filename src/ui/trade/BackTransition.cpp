/*
 * Pops one screen or the whole stack under a push transition laid on the navigation view's layer.
 */
#include "ui/trade/BackTransition.h"

#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"

namespace pos {

void BackTransition::slideFromLeft(platform::NavigationController& navigation) {
    auto transition = platform::TransitionAnimation::withType("push", "fromLeft");
    transition->duration = kDuration;
    transition->timingFunction = platform::TimingFunction::EaseInEaseOut;
    navigation.view()->layer()->addAnimation(transition, kTransitionKey);
}

void BackTransition::popTop(platform::NavigationController& navigation) {
    platform::View::animate(kDuration, 0, platform::AnimationOptionNone, [&navigation] {
        // The transition goes on the layer before the pop, so that it covers the change of
        // screens. The pop is told not to animate, or two movements would run together.
        slideFromLeft(navigation);
        navigation.popViewController(false);
    });
}

void BackTransition::popToRoot(platform::NavigationController& navigation) {
    platform::View::animate(kDuration, 0, platform::AnimationOptionNone, [&navigation] {
        slideFromLeft(navigation);
        navigation.popToRootViewController(false);
    });
}

}  // namespace pos
