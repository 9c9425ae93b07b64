/*
 * Passes the right-flip transition and a duration of 1.0 to the shared helper.
 */
#include "ui/widgets/FlipFromRightPushSegue.h"

#include "platform/ui/View.h"
#include "ui/widgets/FlipSegueReplacement.h"

namespace pos {

void FlipFromRightPushSegue::perform() {
    FlipSegueReplacement::replaceWithFlip(*this, platform::TransitionFlipFromRight, kFlipDuration);
}

}  // namespace pos
