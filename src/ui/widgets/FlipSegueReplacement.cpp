/*
 * Swaps the top screen of the source's navigation stack for the destination, then flips the
 * stack's view. Both stack steps run without animation, so the flip is the only movement requested
 * here.
 */
#include "ui/widgets/FlipSegueReplacement.h"

#include "platform/ui/NavigationController.h"

namespace pos {

using namespace platform;

Logger& FlipSegueReplacement::log() {
    static Logger logger("FlipSegue", false);
    return logger;
}

void FlipSegueReplacement::replaceWithFlip(StoryboardSegue& segue, unsigned transition, double duration) {
    auto source = segue.sourceViewController();
    auto destination = segue.destinationViewController();
    log().log("source VC:%s", source ? source->className().c_str() : "(null)");
    log().log("dest VC:%s", destination ? destination->className().c_str() : "(null)");
    NavigationController* navigation = source ? source->navigationController() : nullptr;
    // Without a navigation stack or a destination, the method ends with the stack untouched, so
    // nothing is popped without a replacement.
    if (!navigation || !destination) return;
    navigation->popViewController(false);
    navigation->pushViewController(destination, false);
    // The stack owns its touches and keys while it turns over, as any moving screen does.
    navigation->view()->appearFor(duration);
    View::transition(navigation->view(), duration, transition, nullptr);
}

}  // namespace pos
