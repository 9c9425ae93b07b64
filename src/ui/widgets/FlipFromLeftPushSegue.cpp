/*
 * Passes the left-flip transition and its duration to the helper both flip segues share.
 */
#include "ui/widgets/FlipFromLeftPushSegue.h"

#include "platform/ui/View.h"
#include "ui/widgets/FlipSegueReplacement.h"

namespace pos {

void FlipFromLeftPushSegue::perform() {
    FlipSegueReplacement::replaceWithFlip(*this, platform::TransitionFlipFromLeft, kFlipDuration);
}

}  // namespace pos
