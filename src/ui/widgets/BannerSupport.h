#pragma once
// What the banners read of the platform: a darker shade of a colour, the system version as a
// number and the navigation bar's height for the status bar's orientation.
#include <optional>

#include "platform/graphics/Color.h"

namespace pos {

class BannerSupport {
public:
    // The same hue, saturation and alpha at three quarters of the brightness.
    static std::optional<platform::Color> darkerColor(const platform::Color& color);
    // "7.1.2" reads as 7.1; computed once.
    static float iOSVersion();
    static double navigationBarHeight();
};

}  // namespace pos
