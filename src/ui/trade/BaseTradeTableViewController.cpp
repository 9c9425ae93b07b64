/*
 * Shows progress text over a table and pushes the next screen, directly on the calling thread.
 * Showing locks the table's scrolling and hiding unlocks it, so the two belong together.
 */
#include "ui/trade/BaseTradeTableViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace pos {

void BaseTradeTableViewController::showMessage(const std::string& text) {
    if (!messageView()) return;
    auto table = tableView();
    table->scrollEnabled = false;
    const platform::Point offset = table->contentOffset();
    const platform::Rect frame = messageView()->frame();
    // The overlay moves with the table's content, so it is placed at the scroll offset: scrolled
    // down by 120, its top goes to y 120. Its size stays.
    messageView()->setFrame(platform::Rect(offset.x, offset.y, frame.width(), frame.height()));
    view()->bringSubviewToFront(messageView().get());
    messageView()->setHidden(false);
    messageLabel()->setText(text);
}

void BaseTradeTableViewController::hideMessage() {
    tableView()->scrollEnabled = true;
    if (messageView()) messageView()->setHidden(true);
}

void BaseTradeTableViewController::goView(const std::shared_ptr<platform::ViewController>& screen) {
    hideMessage();
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void BaseTradeTableViewController::viewDidDisappear(bool animated) {
    TableViewController::viewDidDisappear(animated);
    if (messageView()) messageView()->setHidden(true);
}

}  // namespace pos
