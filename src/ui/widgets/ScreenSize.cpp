/*
 * Answers layout questions from the device idiom, the main screen's bounds and the system version.
 */
#include "ui/widgets/ScreenSize.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace pos {

bool ScreenSize::isFourInch() {
    const platform::Rect bounds = platform::Screen::main().bounds();
    // Taking the longer side gives the same answer in portrait and landscape: 320 x 568 and 568 x
    // 320 both match.
    return platform::Device::current().userInterfaceIdiom == platform::UserInterfaceIdiom::Phone &&
           std::max(bounds.width(), bounds.height()) == 568;
}

// atoi stops at the first character that is not a digit, so "7.1" gives 7 and "10.3" gives 10,
// compared as numbers and not as text.
bool ScreenSize::barsOverlay() { return std::atoi(platform::DeviceSettings::systemVersion().c_str()) >= 7; }

}  // namespace pos
