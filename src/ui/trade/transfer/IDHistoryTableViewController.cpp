/*
 * Lists the distinct payers found in the stored transfer records. Loading the view starts a
 * background read, whose answer arrives in recordsRead; that fills personIDNames_ and reloads the
 * table. The row methods index that same vector, so it and the table have to change together. A
 * chosen row goes to the delegate, then the list is popped.
 */
#include "ui/trade/transfer/IDHistoryTableViewController.h"

#include <algorithm>

#include "core/Algorithm.h"
#include "platform/ui/NavigationController.h"
#include "trade/services/TransferRecordStore.h"
#include "ui/widgets/ModalAlertView.h"

namespace pos {

std::vector<PersonIDName> IDHistoryTableViewController::payersOf(const std::vector<TransferRecord>& stored) {
    std::vector<PersonIDName> payers;
    for (const auto& record : stored) {
        const PersonIDName payer{record.payerID, record.payerName};
        // Identity number and name must both match to count as a duplicate, so one number stored
        // under two names gives two rows. The first occurrence fixes the position.
        if (std::find(payers.begin(), payers.end(), payer) == payers.end()) payers.push_back(payer);
    }
    return payers;
}

void IDHistoryTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(kTitle);
    tableView()->registerCell(kCellIdentifier, [] {
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Subtitle, kCellIdentifier);
    });
    // Held weakly so that a pending read does not keep a closed screen alive; its answer is then
    // dropped.
    std::weak_ptr<IDHistoryTableViewController> self =
        std::static_pointer_cast<IDHistoryTableViewController>(shared());
    TransferRecordStore::readInBackground([self](std::optional<std::vector<TransferRecord>> stored) {
        if (auto screen = self.lock()) screen->recordsRead(stored);
    });
}

void IDHistoryTableViewController::recordsRead(const std::optional<std::vector<TransferRecord>>& stored) {
    // Set before the failure check, because a failed read counts as answered too.
    hasReadRecords_ = true;
    if (!stored) {
        ModalAlertView::showAlertWithTitle(kReadFailedText);
        return;
    }
    personIDNames_ = payersOf(*stored);
    tableView()->reloadData();
}

int IDHistoryTableViewController::numberOfRows(platform::TableView&, int section) {
    return section == 0 ? static_cast<int>(personIDNames_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell> IDHistoryTableViewController::cellForRow(platform::TableView& table,
                                                                                  platform::IndexPath path) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    const auto& payer = personIDNames_.at(static_cast<size_t>(path.row));
    // A number that maskPersonID gives no result for shows as blank text, not in full.
    cell->textLabel()->setText(Algorithm::maskPersonID(payer.personID).value_or(""));
    cell->detailTextLabel()->setText(payer.personName);
    return cell;
}

void IDHistoryTableViewController::didSelectRow(platform::TableView&, platform::IndexPath path) {
    if (path.row < 0 || static_cast<size_t>(path.row) >= personIDNames_.size()) return;
    // A copy, so the payer stays valid whatever the delegate does to this screen.
    const PersonIDName payer = personIDNames_[static_cast<size_t>(path.row)];
    // If the form is already gone the choice is dropped, but the list still closes.
    if (auto delegate = delegate_.lock()) delegate->didGetHistoryPersonID(payer);
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace pos
