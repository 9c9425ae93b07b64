#pragma once
// The sideways-scrolling strip that holds a queued alert's buttons, with a line along its top.
#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"

namespace pos {

class QueuedAlertButtonContainerView : public platform::ScrollView {
public:
    explicit QueuedAlertButtonContainerView(const platform::Rect& frame = platform::Rect()) : ScrollView(frame) {}

    // Kept for callers that read it; the alert holds its buttons itself.
    std::vector<std::shared_ptr<platform::View>> buttons;
    bool defaultTopLineVisible = false;

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "QueuedAlertButtonContainerView"; }
};

}  // namespace pos
