#pragma once
// The first screen: background, logo, the app version and a footer for 2 seconds from
// loading, then the log-in screen slides in from the left and becomes the only screen.
#include <memory>

#include "platform/ui/ViewController.h"

namespace platform {
class Timer;
}  // namespace platform

namespace pos {

class WelcomeView : public platform::ViewController {
public:
    static constexpr double kShowSeconds = 2.0;
    // The background view the application delegate puts behind the containers.
    static constexpr int kBackgroundTag = 10000;

    ~WelcomeView() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::StatusBarStyle preferredStatusBarStyle() override { return platform::StatusBarStyle::LightContent; }
    std::string className() const override { return "WelcomeView"; }

    void timeFire(platform::Timer& timer);

private:
    void initView();
    void initData();
    void showView();

    std::shared_ptr<platform::Timer> timer_;
};

}  // namespace pos
