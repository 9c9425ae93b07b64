#pragma once
// Turns the status bar and the device to the orientation a screen is shown in.
#include "platform/ui/Orientation.h"
#include "platform/ui/ViewController.h"

namespace pos {

class ScreenOrientation {
public:
    // The device takes the value of the same number as the interface orientation. With announce,
    // the device's orientation-change notification is posted for the views that follow it.
    static void turn(platform::ViewController& screen, platform::InterfaceOrientation orientation, bool announce);
};

}  // namespace pos
