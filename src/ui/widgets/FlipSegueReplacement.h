#pragma once
// What both flip segues do: the destination replaces the source on its navigation stack
// (the depth stays), then the stack's view flips with the given transition.
#include "platform/foundation/Log.h"
#include "platform/ui/StoryboardSegue.h"

namespace pos {

class FlipSegueReplacement {
public:
    static void replaceWithFlip(platform::StoryboardSegue& segue, unsigned transition, double duration);
    static platform::Logger& log();
};

}  // namespace pos
