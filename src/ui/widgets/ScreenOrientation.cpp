/*
 * Sets the status bar and then the device to one orientation, and has the screen refresh its
 * status bar. The notification goes out last, so its observers run after both have been set.
 */
#include "ui/widgets/ScreenOrientation.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace pos {

void ScreenOrientation::turn(platform::ViewController& screen, platform::InterfaceOrientation orientation,
                             bool announce) {
    platform::Application::shared().setStatusBarOrientation(orientation, false);
    platform::Device::current().setOrientation(platform::DeviceOrientation(static_cast<int>(orientation)));
    screen.setNeedsStatusBarAppearanceUpdate();
    if (announce) platform::NotificationCenter::defaultCenter().post(platform::Device::orientationDidChangeNotification);
}

}  // namespace pos
