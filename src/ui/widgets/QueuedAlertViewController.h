#pragma once
// The root controller of a queued alert's window: the alert is its view.
#include <memory>

#include "platform/ui/ViewController.h"

namespace pos {

class QueuedAlertView;

class QueuedAlertViewController : public platform::ViewController {
public:
    std::shared_ptr<QueuedAlertView> alertView;

    void loadView() override;
    void viewDidLoad() override;
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration) override;
    unsigned supportedInterfaceOrientations() override { return platform::MaskAll; }
    bool shouldAutorotate() override { return true; }
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation) override { return true; }
    std::string className() const override { return "QueuedAlertViewController"; }
};

}  // namespace pos
