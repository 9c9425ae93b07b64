/*
 * Fills a table with bank names and carries the chosen one to the repayment form. The names are
 * read once in viewDidLoad; each row then looks up its logo and arrival date by name. A tap passes
 * through three calls in order: willSelectRow stores the name, didSelectRow starts the segue, and
 * prepareForSegue gives the stored name to the form.
 */
#include "ui/trade/repayment/IssueBankTableViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "ui/trade/repayment/IssueTableViewCell.h"
#include "ui/trade/repayment/RepaymentSupportBanks.h"
#include "ui/trade/repayment/RepaymentViewController.h"

namespace pos {

void IssueBankTableViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    issueBanks_ = RepaymentSupportBanks::BankNames();
    setTitle(kTitle);
    tableView()->registerCell(IssueTableViewCell::kReuseIdentifier, [] { return std::make_shared<IssueTableViewCell>(); });
    // Weak, since the controller owns the bar item that keeps the closure.
    std::weak_ptr<IssueBankTableViewController> weak = std::static_pointer_cast<IssueBankTableViewController>(shared());
    navigationItem()->setLeftBarButtonItem(
        platform::BarButtonItem::withTitle("返回", platform::BarButtonItemStyle::Bordered, [weak](platform::BarButtonItem&) {
            if (auto self = weak.lock()) self->goBack();
        }));
    initView();
}

// Runs on every appearance, so the bar is also back when a later screen that hid it returns here.
void IssueBankTableViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::viewWillAppear(animated);
}

double IssueBankTableViewController::heightForRow(platform::TableView&, platform::IndexPath) {
    return IssueTableViewCell::kHeight;
}

// The dates are worked out as each row shows, so a list left open over midnight moves on.
std::shared_ptr<platform::TableViewCell> IssueBankTableViewController::cellForRow(platform::TableView& table,
                                                                                 platform::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<IssueTableViewCell>(table.dequeueReusableCell(IssueTableViewCell::kReuseIdentifier));
    // Reached when the table hands back no cell or one of another type.
    if (!cell) cell = std::make_shared<IssueTableViewCell>();
    // at() throws for a row outside the list rather than reading past its end.
    const std::string& name = issueBanks_.at(static_cast<size_t>(indexPath.row));
    cell->bankIconImageView()->setImage(RepaymentSupportBanks::BankMarkFromName(name));
    cell->bankNameLabel()->setText(name);
    cell->bookingTimeLabel()->setText(RepaymentSupportBanks::arrivalDateText(name));
    return cell;
}

// Runs before didSelectRow, so the name is in place when the segue starts; returning the same path
// lets the selection go ahead.
std::optional<platform::IndexPath> IssueBankTableViewController::willSelectRow(platform::TableView&,
                                                                              platform::IndexPath indexPath) {
    chooseBankName_ = issueBanks_.at(static_cast<size_t>(indexPath.row));
    return indexPath;
}

void IssueBankTableViewController::didSelectRow(platform::TableView&, platform::IndexPath) {
    performSegue(kFormSegue, std::any{});
}

// Goes by the destination's type, not the segue's identifier.
void IssueBankTableViewController::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    if (auto form = std::dynamic_pointer_cast<RepaymentViewController>(segue.destinationViewController()))
        form->setBankName(chooseBankName_);
}

void IssueBankTableViewController::goBack() {
    auto* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(true, false);
    navigation->popToRootViewController(true);
}

}  // namespace pos
