/*
 * Runs a screen around one table, acting as its data source and its delegate. Each appearance
 * adjusts the top inset, then either loads the table or clears its selection, and registers for
 * keyboard and editing notifications; disappearing unregisters them. When the keyboard shows, the
 * bottom inset grows by the part of the table it covers and the edited field is scrolled into the
 * free band. When it hides, the saved inset is put back.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/TextField.h"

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

// Null when the view is not a table, which is why the callers here test the result.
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
            // Before the first load the content is moved as well: an inset of 64 gives an offset
            // of -64, so the first row starts below the bars. Later appearances leave the user's
            // scroll position alone.
            if (!loadedOnce_) table->setContentOffset({0, -top});
        }
    }
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelectionOnViewWillAppear) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, false);
    }
    // This one token stands for the whole set of observers, so a second appearance without a
    // disappearance between does not register them twice.
    if (!showToken_) {
        // The observers hold a weak pointer so that they do not keep the controller alive; once it
        // is gone, lock() gives null and they do nothing.
        std::weak_ptr<ViewController> weak = shared();
        showToken_ = NotificationCenter::defaultCenter().addObserver(Keyboard::willShowNotification, nullptr,
            [weak](const Notification& n) {
                if (auto self = std::static_pointer_cast<TableViewController>(weak.lock())) self->keyboardWillShow(n);
            });
        hideToken_ = NotificationCenter::defaultCenter().addObserver(Keyboard::willHideNotification, nullptr,
            [weak](const Notification&) {
                if (auto self = std::static_pointer_cast<TableViewController>(weak.lock())) self->keyboardWillHide();
            });
        // Focus moving from field to field while the keyboard stays up.
        beginEditingToken_ = NotificationCenter::defaultCenter().addObserver(
            TextField::textDidBeginEditingNotification, nullptr, [weak](const Notification&) {
                auto self = std::static_pointer_cast<TableViewController>(weak.lock());
                if (self && Keyboard::isVisible()) self->keepEditedRowInSight(Keyboard::frame());
            });
    }
}

void TableViewController::viewDidDisappear(bool) {
    if (showToken_) NotificationCenter::defaultCenter().removeObserver(showToken_);
    if (hideToken_) NotificationCenter::defaultCenter().removeObserver(hideToken_);
    if (beginEditingToken_) NotificationCenter::defaultCenter().removeObserver(beginEditingToken_);
    // Zero means no observer, and clearing the tokens is what lets the next viewWillAppear()
    // register again.
    showToken_ = hideToken_ = beginEditingToken_ = 0;
}

void TableViewController::keyboardWillShow(const Notification& n) {
    auto table = tableView();
    if (!table || !table->window()) return;
    auto it = n.userInfo.find(Keyboard::frameEndKey);
    if (it == n.userInfo.end()) return;
    Rect keyboard = std::any_cast<Rect>(it->second);
    // A null target converts out of the table's own coordinates, so that the result can be
    // compared with the keyboard's frame.
    Rect onScreen = table->convertRectTo(table->bounds(), nullptr);
    // If the table ends at 568 and the keyboard starts at 352, 216 is covered. A table that ends
    // above the keyboard gives 0, not a negative inset.
    double covered = std::max(0.0, onScreen.maxY() - keyboard.minY());
    // Saved for keyboardWillHide(), which puts this exact value back.
    bottomInsetBeforeKeyboard_ = table->contentInset.bottom;
    table->contentInset.bottom = bottomInsetBeforeKeyboard_ + covered;
    keepEditedRowInSight(keyboard);
}

void TableViewController::keepEditedRowInSight(const Rect& keyboard) {
    auto table = tableView();
    auto* field = dynamic_cast<View*>(Responder::firstResponder());
    // The focus may be in a view outside this table, and then there is nothing to scroll here.
    if (!table || !table->window() || !field || !field->isDescendantOf(table.get())) return;
    Rect wanted = field->convertRectTo(field->bounds(), table.get());
    const Rect visible = table->bounds();
    const Rect onScreen = table->convertRectTo(visible, nullptr);
    const double covered = std::max(0.0, onScreen.maxY() - keyboard.minY());
    // The free band in the table's content coordinates. At offset 0 with a height of 568, a top
    // inset of 64 and 216 covered, it runs from 64 to 352.
    const double top = visible.minY() + table->contentInset.top;
    const double bottom = visible.maxY() - covered;
    if (auto row = table->indexPathForRowAtPoint(wanted.center())) {
        const bool lastInSection = row->row + 1 >= table->numberOfRows(row->section);
        // After the last row of a section comes the first row of the next. That path may not
        // exist, which the null check on its rectangle covers.
        const IndexPath next = lastInSection ? IndexPath{row->section + 1, 0} : IndexPath{row->section, row->row + 1};
        const Rect nextRow = table->rectForRow(next);
        // The area grows down to the end of the next row only if it still fits the band. A field
        // from 300 to 330 with the next row ending at 380 needs 80 of the 288 free, so 380 becomes
        // the new lower edge.
        if (!nextRow.isNull() && nextRow.maxY() - wanted.minY() <= bottom - top)
            wanted = Rect(wanted.minX(), wanted.minY(), wanted.width(), nextRow.maxY() - wanted.minY());
    }
    // Scrolls by just the missing distance: a lower edge at 380 against a band ending at 352 moves
    // the offset by 28. The lower edge is tested first, so it wins if both edges are out of sight.
    if (wanted.maxY() > bottom) table->setContentOffset({visible.minX(), visible.minY() + wanted.maxY() - bottom}, true);
    else if (wanted.minY() < top) table->setContentOffset({visible.minX(), visible.minY() - (top - wanted.minY())}, true);
}

void TableViewController::keyboardWillHide() {
    auto table = tableView();
    if (!table) return;
    table->contentInset.bottom = bottomInsetBeforeKeyboard_;
    Point o = table->contentOffset();
    // Read after the inset is restored, so the limit no longer includes the room made for the
    // keyboard. The table scrolls back only if it now lies past that limit.
    double maxY = table->maximumOffset().y;
    if (o.y > maxY) table->setContentOffset({o.x, maxY}, true);
}

}  // namespace platform
