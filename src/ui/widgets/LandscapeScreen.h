#pragma once
// A screen shown in landscape only while a trade waits on it (signing, checking the signature,
// the SMS receipt): each time it appears it turns the status bar and the device to
// landscape-right and tells the device's orientation observers. It builds its view once
// loaded, and its buttons are the rounded, filled ones these screens share.
#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace pos {

class LandscapeScreen : public platform::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskLandscapeRight; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::LandscapeRight;
    }

protected:
    // Builds the screen's own views; runs once, when the view has loaded.
    virtual void initView() = 0;
    void showNavigationBar();
    static std::shared_ptr<platform::Button> filledButton(const platform::Rect& frame, const std::string& title,
                                                          const platform::Color& background);
};

}  // namespace pos
