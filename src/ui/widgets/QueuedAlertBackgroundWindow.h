#pragma once
// The half-black window just below the alert level that dims the screen behind queued alerts.
#include "platform/ui/Window.h"

namespace pos {

class QueuedAlertBackgroundWindow : public platform::Window {
public:
    explicit QueuedAlertBackgroundWindow(const platform::Rect& frame);
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "QueuedAlertBackgroundWindow"; }
};

}  // namespace pos
