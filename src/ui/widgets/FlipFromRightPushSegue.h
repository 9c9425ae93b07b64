#pragma once
// A segue that replaces the source screen by the destination in the same navigation stack,
// with a flip from the right over the stack's view.
#include "platform/ui/StoryboardSegue.h"

namespace pos {

class FlipFromRightPushSegue : public platform::StoryboardSegue {
public:
    static constexpr double kFlipDuration = 1.0;
    using platform::StoryboardSegue::StoryboardSegue;
    void perform() override;
};

}  // namespace pos
