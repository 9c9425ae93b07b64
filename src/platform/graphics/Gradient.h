#pragma once
// Colour stops of a linear or radial gradient; locations from 0 to 1 (spread evenly when empty).
#include <vector>

#include "platform/graphics/Color.h"

namespace platform {

struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
};

}  // namespace platform
