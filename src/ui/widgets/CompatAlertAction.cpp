/*
 * Builds alert actions and runs their handlers.
 */
#include "ui/widgets/CompatAlertAction.h"

namespace pos {

std::shared_ptr<CompatAlertAction> CompatAlertAction::actionWithTitle(const std::string& title, int style,
                                                                      Handler handler) {
    return std::make_shared<CompatAlertAction>(title, style, std::move(handler));
}

void CompatAlertAction::performAction() {
    // The handler is taken out and cleared before it runs, so a nested performAction call finds
    // nothing to run again.
    auto run = std::move(handler);
    handler = nullptr;
    if (run) run(*this);
}

}  // namespace pos
