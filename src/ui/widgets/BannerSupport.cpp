#include "ui/widgets/BannerSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace pos {

using namespace platform;

std::optional<Color> BannerSupport::darkerColor(const Color& color) {
    // In hue, saturation and brightness, only the brightness (the largest component) changes:
    // scaling every component keeps hue and saturation.
    const double brightness = std::max({color.red, color.green, color.blue});
    if (brightness < 0 || brightness > 1) return std::nullopt;
    return Color::rgb(color.red * 0.75, color.green * 0.75, color.blue * 0.75, color.alpha);
}

float BannerSupport::iOSVersion() {
    static const float version = [] {
        const std::string text = Device::current().systemVersion();
        // Major and minor only: "7.1.2" -> "7.1".
        const size_t first = text.find('.');
        const size_t second = first == std::string::npos ? std::string::npos : text.find('.', first + 1);
        return std::strtof(text.substr(0, second).c_str(), nullptr);
    }();
    return version;
}

double BannerSupport::navigationBarHeight() {
    if (iOSVersion() < 7.0f) return 44;
    return isLandscape(Application::shared().statusBarOrientation()) ? 32 : 44;
}

}  // namespace pos
