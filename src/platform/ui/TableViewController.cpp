#include "platform/ui/TableViewController.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {
constexpr double kBarsHeight = 64;  // status bar and navigation bar
}

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
    if (showToken_) NotificationCenter::defaultCenter().removeObserver(showToken_);
    if (hideToken_) NotificationCenter::defaultCenter().removeObserver(hideToken_);
}

std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Screen::main().bounds(), style_);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    table->dataSource = this;
    table->setDelegate(this);
    setView(table);
}

void TableViewController::viewWillAppear(bool) {
    auto table = tableView();
    if (!table) return;
    if (automaticallyAdjustsScrollViewInsets) {
        auto* nav = navigationController();
        double top = nav && !nav->isNavigationBarHidden() ? kBarsHeight : 20;
        if (table->contentInset.top != top) {
            table->contentInset.top = top;
            if (!loadedOnce_) table->setContentOffset({0, -top});
        }
    }
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelectionOnViewWillAppear) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, false);
    }
    if (!showToken_) {
        std::weak_ptr<ViewController> weak = shared();
        showToken_ = NotificationCenter::defaultCenter().addObserver(Keyboard::willShowNotification, nullptr,
            [weak](const Notification& n) {
                if (auto self = std::static_pointer_cast<TableViewController>(weak.lock())) self->keyboardWillShow(n);
            });
        hideToken_ = NotificationCenter::defaultCenter().addObserver(Keyboard::willHideNotification, nullptr,
            [weak](const Notification&) {
                if (auto self = std::static_pointer_cast<TableViewController>(weak.lock())) self->keyboardWillHide();
            });
    }
}

void TableViewController::viewDidDisappear(bool) {
    if (showToken_) NotificationCenter::defaultCenter().removeObserver(showToken_);
    if (hideToken_) NotificationCenter::defaultCenter().removeObserver(hideToken_);
    showToken_ = hideToken_ = 0;
}

void TableViewController::keyboardWillShow(const Notification& n) {
    auto table = tableView();
    if (!table || !table->window()) return;
    auto it = n.userInfo.find(Keyboard::frameEndKey);
    if (it == n.userInfo.end()) return;
    Rect keyboard = std::any_cast<Rect>(it->second);
    Rect onScreen = table->convertRectTo(table->bounds(), nullptr);
    double covered = std::max(0.0, onScreen.maxY() - keyboard.minY());
    bottomInsetBeforeKeyboard_ = table->contentInset.bottom;
    table->contentInset.bottom = bottomInsetBeforeKeyboard_ + covered;
    // Bring the edited row into the part of the table above the keyboard.
    if (auto* field = dynamic_cast<View*>(Responder::firstResponder()); field && field->isDescendantOf(table.get())) {
        Rect r = field->convertRectTo(field->bounds(), table.get());
        Rect visible = table->bounds();
        double bottom = visible.maxY() - covered;
        if (r.maxY() > bottom) table->setContentOffset({visible.minX(), visible.minY() + r.maxY() - bottom}, true);
    }
}

void TableViewController::keyboardWillHide() {
    auto table = tableView();
    if (!table) return;
    table->contentInset.bottom = bottomInsetBeforeKeyboard_;
    Point o = table->contentOffset();
    double maxY = table->maximumOffset().y;
    if (o.y > maxY) table->setContentOffset({o.x, maxY}, true);
}

}  // namespace platform
