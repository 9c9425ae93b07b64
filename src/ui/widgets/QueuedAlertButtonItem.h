#pragma once
// One button of a queued alert: its title, type (default, custom, cancel), handler and the
// separator line on its right edge.
#include <functional>
#include <string>

#include "platform/ui/Button.h"

namespace pos {

class QueuedAlertView;

enum QueuedAlertButtonType : int {
    QueuedAlertButtonDefault = 0,
    QueuedAlertButtonCustom = 1,
    QueuedAlertButtonCancel = 2
};

class QueuedAlertButtonItem : public platform::Button {
public:
    using Action = std::function<void(QueuedAlertView& alert, QueuedAlertButtonItem& button)>;

    explicit QueuedAlertButtonItem(const platform::Rect& frame = platform::Rect())
        : Button(frame, platform::ButtonType::Custom) {}

    std::string title;
    int type = QueuedAlertButtonDefault;
    Action action;
    bool defaultRightLineVisible = false;

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "QueuedAlertButtonItem"; }
};

}  // namespace pos
