#pragma once
// Every open modal alert, oldest first; only the newest is on screen.
#include <memory>
#include <vector>

#include "platform/ui/Window.h"

namespace pos {

class ModalAlertView;

class ModalAlertViewStack {
public:
    static ModalAlertViewStack& sharedInstance();

    // Appends the alert, shows it and takes every older alert off screen.
    void push(const std::shared_ptr<ModalAlertView>& alert);
    // Removes the alert and brings the new newest back.
    void pop(const ModalAlertView* alert);

    const std::vector<std::shared_ptr<ModalAlertView>>& alertViews() const { return alertViews_; }

    // The alert-level window all alerts share; kept here so that it outlives any one alert.
    std::shared_ptr<platform::Window> alertWindow;

private:
    ModalAlertViewStack() = default;
    std::vector<std::shared_ptr<ModalAlertView>> alertViews_;
};

}  // namespace pos
