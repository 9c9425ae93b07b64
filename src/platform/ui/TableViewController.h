#pragma once
// A screen whose view is a table that it feeds and answers: it reloads the table when it
// first appears, clears the selection on each appearance, keeps the content clear of the
// navigation bar, and moves the edited row above the keyboard (with the row after it, where
// a form keeps its next button, when both fit).
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    ~TableViewController() override;

    std::shared_ptr<TableView> tableView();
    bool clearsSelectionOnViewWillAppear = true;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfRows(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override { return nullptr; }
    std::string className() const override { return "TableViewController"; }

private:
    void keyboardWillShow(const Notification& n);
    void keyboardWillHide();
    // Scrolls the field being typed in, and the row after it when both fit, into the part of
    // the table the keyboard leaves free.
    void keepEditedRowInSight(const Rect& keyboard);
    TableViewStyle style_;
    bool loadedOnce_ = false;
    double bottomInsetBeforeKeyboard_ = 0;
    NotificationCenter::Token showToken_ = 0, hideToken_ = 0, beginEditingToken_ = 0;
};

}  // namespace platform
