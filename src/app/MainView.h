#pragma once
// The main screen the log-in hands over to. Its tabs, side menu and sign-in come later; for
// now it is an empty screen that marks the end of the log-in road.
#include "platform/ui/ViewController.h"

namespace pos {

class MainView : public platform::ViewController {
public:
    std::string className() const override { return "MainView"; }
};

}  // namespace pos
