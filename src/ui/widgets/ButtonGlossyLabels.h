#pragma once
// Title colour presets for any button: white or black titles with lighter or darker greys
// while disabled and pressed.
#include "platform/ui/Button.h"

namespace pos {

class ButtonGlossyLabels {
public:
    // On: white normal, light grey disabled and highlighted; off: those cleared.
    static void useWhiteLabel(platform::Button& button, bool use);
    // On: black normal, dark grey disabled and highlighted; off: those cleared.
    static void useBlackLabel(platform::Button& button, bool use);
};

}  // namespace pos
