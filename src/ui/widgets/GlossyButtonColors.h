#pragma once
// The glossy buttons' two colour presets.
#include "platform/graphics/Color.h"

namespace pos {

class GlossyButtonColors {
public:
    static platform::Color doneButtonColor() { return platform::Color::rgb(0.13333334, 0.37647060, 0.86666667); }
    static platform::Color navigationBarButtonColor() {
        return platform::Color::rgb(0.28235295, 0.41568628, 0.60392159);
    }
};

}  // namespace pos
